/*
 * Paints one icon from stored values and calls the colour function at each paint. The setters
 * request a repaint themselves; when only the state behind that function changes, the owner has to
 * call update().
 */
#include "shared/widgets/qv_glyph.h"

#include <QPainter>

namespace quorvanth {

QVGlyph::QVGlyph(QVIconId icon, int size, ColorRole color, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_size(size), m_color(std::move(color))
{
    setFixedSize(size, size);
}

void QVGlyph::setIcon(QVIconId icon)
{
    m_icon = icon;
    update();
}

void QVGlyph::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    update();
}

void QVGlyph::setGlyphSize(int size)
{
    m_size = size;
    setFixedSize(size, size);
    update();
}

void QVGlyph::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QVIcons::paint(p, QRectF(rect()), m_icon, m_size, m_color(QVColorsExtension::of(this)));
}

} // namespace quorvanth
