#include "shared/widgets/qv_tappable.h"

#include "shared/widgets/qv_hover_animation.h"

#include <QMouseEvent>

namespace quorvanth {

QVTappable::QVTappable(std::function<void()> onTap, OtherClicks otherClicks, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_otherClicks(otherClicks),
      m_hover(new QVHoverAnimation(this))
{
    // A subclass's reactsToPointer() is not reachable yet; one that can
    // refuse the pointer calls refreshCursor() from its own constructor.
    setCursor(Qt::PointingHandCursor);
    connect(m_hover, &QVHoverAnimation::changed, this, [this] { hoverChanged(); });
}

bool QVTappable::isHovered() const
{
    return m_hover->target();
}

qreal QVTappable::hoverValue() const
{
    return m_hover->value();
}

void QVTappable::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    refreshCursor();
}

void QVTappable::refreshCursor()
{
    setCursor(reactsToPointer() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool QVTappable::isTap(const QMouseEvent* event) const
{
    return event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap;
}

void QVTappable::enterEvent(QEnterEvent* event)
{
    if (reactsToPointer())
        m_hover->setTarget(true);
    QWidget::enterEvent(event);
}

void QVTappable::leaveEvent(QEvent* event)
{
    m_hover->setTarget(false);
    QWidget::leaveEvent(event);
}

void QVTappable::mousePressEvent(QMouseEvent* event)
{
    if (m_otherClicks == OtherClicks::kept || (reactsToPointer() && event->button() == Qt::LeftButton))
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void QVTappable::mouseReleaseEvent(QMouseEvent* event)
{
    if (isTap(event)) {
        // The action may replace or delete this control: nothing after it.
        m_onTap();
        return;
    }
    if (m_otherClicks == OtherClicks::passedOn)
        QWidget::mouseReleaseEvent(event);
}

} // namespace quorvanth
