#include "core/layout/pull_to_refresh.h"

#include "core/layout/touch_scroll.h"
#include "core/utils/clock.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScrollEvent>
#include <QScroller>
#include <QWheelEvent>

#include <algorithm>

namespace quorvanth {

namespace {

const Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area, const Clock* clock)
    : QObject(area), m_area(area), m_clock(clock ? clock : &systemClock())
{
    area->viewport()->installEventFilter(this);
    // A list without touch scrolling has no scroller yet; asking for one
    // here would make it, so look only when the list has one.
    if (QScroller::hasScroller(area->viewport())) {
        connect(QScroller::scroller(area->viewport()), &QScroller::stateChanged, this,
                [this](QScroller::State state) { scrollerChanged(int(state)); });
    }
}

void PullToRefresh::scrollerChanged(int state)
{
    if (state == QScroller::Dragging) {
        m_touchPulling = atTop();
        return;
    }
    if (!m_touchPulling)
        return;
    // The finger let go (or the scroller was stopped).
    m_touchPulling = false;
    const bool pulled = m_pull >= m_full;
    setPull(0, kPullDistance);
    if (pulled)
        Q_EMIT refreshRequested();
}

void PullToRefresh::setClock(const Clock* clock)
{
    m_clock = clock ? clock : &systemClock();
    m_lastWheelMicros.reset();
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
    case QEvent::Scroll: {
        // Rows dragged down past their top by the touch scroller, at the
        // scroller's resistance: back to the finger's distance.
        if (!m_touchPulling)
            break;
        const double over = -static_cast<QScrollEvent*>(event)->overshootDistance().y();
        setPull(int(over / kTouchOvershootResistance), kPullDistance);
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int up = wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y();
        // A notch long after the last one is a new gesture, not more pull.
        const qint64 now = m_clock->nowMicros();
        const bool fresh = !m_lastWheelMicros || now - *m_lastWheelMicros > kWheelGapMs * 1000;
        m_lastWheelMicros = now;
        if (fresh) {
            setPull(0, kWheelPull);
            m_wheelFromBelow = false;
        }
        if (up <= 0 || !atTop()) {
            // A scroll up that reaches the top coasts on into it: the rest
            // of that gesture is no pull. A turn downwards starts over.
            m_wheelFromBelow = up > 0;
            setPull(0, kWheelPull);
            break;
        }
        if (m_wheelFromBelow)
            break;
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
