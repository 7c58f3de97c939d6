/*
 * Paints an icon-only button and runs a stored action when it is clicked. The action also decides
 * whether the button is enabled, so replacing it through setOnPressed updates the state, the
 * cursor and the hover together. Pointer events drive a hover animation, and painting layers the
 * hover fill, the pressed fill, the icon and the focus ring in that order. Enter is routed through
 * the same click as the mouse.
 */
#include "shared/widgets/qv_icon_button.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "shared/widgets/qv_focus_ring.h"
#include "shared/widgets/qv_hover_animation.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

QVIconButton::QVIconButton(QVIconId icon, std::function<void()> onPressed, const QString& tooltip,
                           QVButtonSize size, QVButtonVariant variant, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_size(size), m_variant(variant), m_glyphSize(glyphSize(size)),
      m_hover(new QVHoverAnimation(this)), m_focusRing(new QVFocusRing(this))
{
    setFixedSize(tileSize(size), tileSize(size));
    // Tab focus only: a mouse click presses the button without taking the focus from, say, a text
    // field.
    setFocusPolicy(Qt::TabFocus);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    // Connected once. The action is looked up at the time of the click, so a later setOnPressed
    // needs no new connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    // Must come after m_hover exists, because an empty action makes setOnPressed use it.
    setOnPressed(std::move(onPressed));
}

int QVIconButton::tileSize(QVButtonSize size)
{
    switch (size) {
    case QVButtonSize::small:
        return 28;
    case QVButtonSize::medium:
        return 36;
    case QVButtonSize::large:
        return 44;
    }
    return 36;
}

int QVIconButton::glyphSize(QVButtonSize size)
{
    switch (size) {
    case QVButtonSize::small:
        return 16;
    case QVButtonSize::medium:
        return 20;
    case QVButtonSize::large:
        return 24;
    }
    return 20;
}

// The disabled check comes before the switch, so a disabled danger button gets the disabled
// colour, not the error colour.
QColor QVIconButton::iconColor(QVButtonVariant variant, bool enabled, bool dark)
{
    if (!enabled)
        return QVColors::textDisabled.of(dark);
    switch (variant) {
    case QVButtonVariant::primary:
        return QVColors::accent.of(dark);
    case QVButtonVariant::danger:
        return QVColors::error.of(dark);
    case QVButtonVariant::secondary:
    case QVButtonVariant::ghost:
        return QVColors::textSecondary.of(dark);
    }
    return QVColors::textSecondary.of(dark);
}

void QVIconButton::setIconId(QVIconId icon)
{
    m_icon = icon;
    update();
}

void QVIconButton::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    // The action overrides earlier setEnabled calls: giving a new action enables a button that was
    // switched off by hand.
    setEnabled(bool(m_onPressed));
    setCursor(m_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Clears the highlight, so that a later action does not bring it back. Only a new enterEvent
    // turns it on again.
    if (!m_onPressed)
        m_hover->setTarget(false);
    update();
}

// Changes the drawn icon only; the tile keeps the fixed size set in the constructor.
void QVIconButton::setGlyphSize(int size)
{
    m_glyphSize = size;
    update();
}

// Auto-repeat is ignored so that holding Enter presses once. The keypad modifier is masked out
// because the keypad's Enter carries it; with Ctrl, Shift or another modifier the key goes to the
// base class.
void QVIconButton::keyPressEvent(QKeyEvent* event)
{
    // QAbstractButton answers Space only; a focused button takes Enter too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void QVIconButton::setIconColor(const QColor& color)
{
    m_iconColor = color;
    update();
}

QSize QVIconButton::sizeHint() const
{
    return {tileSize(m_size), tileSize(m_size)};
}

void QVIconButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled())
        m_hover->setTarget(true);
    QAbstractButton::enterEvent(event);
}

void QVIconButton::leaveEvent(QEvent* event)
{
    // Unlike entering, leaving is not tied to the enabled state, so a button disabled under the
    // pointer still loses its highlight.
    m_hover->setTarget(false);
    QAbstractButton::leaveEvent(event);
}

void QVIconButton::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
    const QColor hoverFill = QVColors::withOpacity(colors.surfaceOverlayColor(), 0.5);
    if (isEnabled() && m_hover->value() > 0)
        p.fillPath(shape, QVColors::withOpacity(hoverFill, m_hover->value()));
    if (isDown())
        p.fillPath(shape, QVColors::withOpacity(colors.textPrimaryColor(), 0.10));
    // A button given its own colour (one on a surface of its own, such as the
    // console's dark bar) fades that colour when switched off, so it never
    // looks brighter than its working neighbours.
    QColor color = iconColor(m_variant, isEnabled(), colors.isDarkMode());
    // A default QColor is invalid, so the variant's colour holds until setIconColor is given a
    // valid one.
    if (m_iconColor.isValid())
        color = isEnabled() ? m_iconColor : QVColors::withOpacity(m_iconColor, 0.38);
    QVIcons::paint(p, QRectF(rect()), m_icon, m_glyphSize, color);
    m_focusRing->paint(p, QRectF(rect()), QVSpacing::borderRadiusSm);
}

} // namespace quorvanth
