#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace quorvanth {

// Paints the soft shadow (or glow) of a rounded box: `color` spread under
// the box shape, moved by `offset` and blurred by `blur` logical pixels.
void qvPaintBoxShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, QPointF offset,
                      qreal blur);

} // namespace quorvanth
