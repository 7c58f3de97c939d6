/*
 * Draws a glyph centred on a rounded square whose fill depends on the variant. The size class
 * fixes both the widget's side and the glyph's, through two static tables, so the widget never
 * resizes after construction. Changing the icon only stores the new values and schedules a
 * repaint, which reads them again.
 */
#include "shared/widgets/qv_icon.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_spacing.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvanth {

QVIcon::QVIcon(QVIconId icon, QVIconSize size, QColor color, QVIconVariant variant, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color)), m_variant(variant)
{
    setFixedSize(squareSize(size), squareSize(size));
}

void QVIcon::setIcon(QVIconId icon, QColor color)
{
    m_icon = icon;
    m_color = std::move(color);
    update();
}

int QVIcon::glyphSize(QVIconSize size)
{
    switch (size) {
    case QVIconSize::small:
        return 16;
    case QVIconSize::medium:
        return 20;
    case QVIconSize::large:
        return 24;
    case QVIconSize::extraLarge:
        return 32;
    }
    // Reached only by a value outside the enum, which is treated as medium; squareSize does the
    // same with 32.
    return 20;
}

int QVIcon::squareSize(QVIconSize size)
{
    switch (size) {
    case QVIconSize::small:
        return 24;
    case QVIconSize::medium:
        return 32;
    case QVIconSize::large:
        return 40;
    case QVIconSize::extraLarge:
        return 56;
    }
    return 32;
}

// Filled and tinted give the same fill. Solid returns the colour itself, which is why paintEvent
// has to pick another colour for the glyph.
QColor QVIcon::background(QVIconVariant variant, const QColor& color)
{
    switch (variant) {
    case QVIconVariant::plain:
        return Qt::transparent;
    case QVIconVariant::filled:
    case QVIconVariant::tinted:
        return QVColors::withOpacity(color, 0.10);
    case QVIconVariant::solid:
        return color;
    }
    return Qt::transparent;
}

QSize QVIcon::sizeHint() const
{
    return {squareSize(m_size), squareSize(m_size)};
}

void QVIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
    p.fillPath(shape, background(m_variant, m_color));
    // On a solid square the glyph would vanish in its own colour; it is cut
    // out in white instead.
    const QColor glyph = m_variant == QVIconVariant::solid ? QColor(Qt::white) : m_color;
    QVIcons::paint(p, QRectF(rect()), m_icon, glyphSize(m_size), glyph);
}

} // namespace quorvanth
