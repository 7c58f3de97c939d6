#include "shared/widgets/qv_focus_ring.h"

#include "core/theme/qv_colors_extension.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace quorvanth {

QVFocusRing::QVFocusRing(QWidget* control) : QObject(control), m_control(control)
{
    control->installEventFilter(this);
}

bool QVFocusRing::isShown() const
{
    return m_fromKeyboard && m_control->hasFocus() && m_control->isEnabled();
}

QRectF QVFocusRing::contentBox(const QRectF& box) const
{
    if (!isShown())
        return box;
    const qreal inset = kWidth + kGap;
    return box.adjusted(inset, inset, -inset, -inset);
}

qreal QVFocusRing::contentRadius(qreal radius) const
{
    return isShown() ? std::max<qreal>(0, radius - kWidth - kGap) : radius;
}

void QVFocusRing::paint(QPainter& painter, const QRectF& box, qreal radius) const
{
    if (!isShown())
        return;
    const qreal half = kWidth / 2;
    QPainterPath ring;
    ring.addRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QVColorsExtension::of(m_control).accentColor(), kWidth));
    painter.drawPath(ring);
    painter.restore();
}

bool QVFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control) {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // The window coming back gives the focus back as it was.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_fromKeyboard = reason != Qt::MouseFocusReason;
            m_control->update();
        } else if (event->type() == QEvent::FocusOut) {
            m_control->update();
        } else if (event->type() == QEvent::MouseButtonPress) {
            // A click on an already focused control hides the ring too.
            m_fromKeyboard = false;
            m_control->update();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvanth
