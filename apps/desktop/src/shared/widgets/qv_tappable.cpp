#include "shared/widgets/qv_tappable.h"

#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_hover_animation.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace quorvanth {

QVTappable::QVTappable(std::function<void()> onTap, OtherClicks otherClicks, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_otherClicks(otherClicks),
      m_hover(new QVHoverAnimation(this)), m_focusRing(new QVFocusRing(this))
{
    // A subclass's reactsToPointer() is not reachable yet; one that can
    // refuse the pointer calls refreshCursor() from its own constructor.
    setCursor(Qt::PointingHandCursor);
    refreshFocusPolicy();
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
    refreshFocusPolicy();
}

void QVTappable::refreshFocusPolicy()
{
    // Keyboard only: a click on a card or a row must not take the focus
    // away from the field the user is typing in.
    setFocusPolicy(m_onTap ? Qt::TabFocus : Qt::NoFocus);
    if (!m_onTap && hasFocus())
        clearFocus();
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

void QVTappable::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (m_onTap && !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        event->accept();
        // The action may replace or delete this control: nothing after it.
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quorvanth
