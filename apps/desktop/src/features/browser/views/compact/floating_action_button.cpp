/*
 * Draws a fixed 56 by 56 round button that takes its fill from the theme on each paint and darkens
 * it while pressed.
 */
#include "features/browser/views/compact/floating_action_button.h"

#include "core/theme/qv_colors_extension.h"

#include <QPainter>

namespace quorvanth {

FloatingActionButton::FloatingActionButton(QVIconId icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(56, 56);
}

void FloatingActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = QVColorsExtension::of(this).accentColor();
    if (isDown())
        fill = fill.darker(115);
    p.setBrush(fill);
    // One pixel is left free on each side, a 54 pixel disc, so the smoothed edge is not cut off.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QVIcons::paint(p, QRectF(rect()), m_icon, 24, Qt::white);
}

} // namespace quorvanth
