/*
 * Paints a rounded frame and a fainter fill from the colour that tint returns.
 */
#include "features/servers/widgets/tinted_box.h"

#include "core/theme/qv_colors.h"

#include <QPainter>

namespace quorvanth {

void TintedBox::paintEvent(QPaintEvent*)
{
    if (!tint)
        return;
    const QColor color = tint();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QVColors::withOpacity(color, 0.4), 1));
    p.setBrush(QVColors::withOpacity(color, 0.1));
    // The half-pixel inset keeps the 1-pixel border inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace quorvanth
