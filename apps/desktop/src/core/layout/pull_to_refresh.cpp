#include "core/layout/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace quorvanth {

PullToRefresh::PullToRefresh(QAbstractScrollArea* area) : QObject(area), m_area(area)
{
    area->viewport()->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar* bar = m_area ? m_area->verticalScrollBar() : nullptr;
    return !bar || bar->value() <= bar->minimum();
}

double PullToRefresh::progress() const
{
    return std::clamp(double(m_pull) / m_full, 0.0, 1.0);
}

void PullToRefresh::setPull(int pull, int full)
{
    m_full = full;
    pull = std::max(pull, 0);
    if (pull == m_pull)
        return;
    m_pull = pull;
    Q_EMIT progressChanged(progress());
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int up = wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y();
        if (up <= 0 || !atTop()) {
            setPull(0, kWheelPull);
            break;
        }
        setPull(m_pull + up, kWheelPull);
        if (m_pull >= kWheelPull) {
            setPull(0, kWheelPull);
            Q_EMIT refreshRequested();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_dragging =
            mouse->source() != Qt::MouseEventNotSynthesized && mouse->button() == Qt::LeftButton && atTop();
        m_startY = mouse->position().toPoint().y();
        setPull(0, kPullDistance);
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging)
            setPull(static_cast<QMouseEvent*>(event)->position().toPoint().y() - m_startY, kPullDistance);
        break;
    case QEvent::MouseButtonRelease:
        if (m_dragging) {
            m_dragging = false;
            const bool pulled = m_pull >= kPullDistance;
            setPull(0, kPullDistance);
            if (pulled) {
                Q_EMIT refreshRequested();
                // A pull is no tap on the row it started on.
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvanth
