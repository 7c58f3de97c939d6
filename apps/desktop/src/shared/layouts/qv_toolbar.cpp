/*
 * Lays out a fixed-height bar in one row and paints its background and bottom line itself, reading
 * the theme colours anew on every paint.
 */
#include "shared/layouts/qv_toolbar.h"

#include "core/theme/qv_colors_extension.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

QVToolbar::QVToolbar(QWidget* leading, QList<QWidget*> children, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(48);
    auto* row = new QHBoxLayout(this);
    // The bottom line takes the last pixel of the bar.
    row->setContentsMargins(12, 0, 12, 1);
    row->setSpacing(0);
    if (leading)
        row->addWidget(leading);
    // Added even without a leading widget, so the first child then starts at 12 + 12 = 24 pixels.
    row->addSpacing(12);
    for (QWidget* child : children)
        row->addWidget(child);
    row->addStretch(1);
    if (trailing)
        row->addWidget(trailing);
}

void QVToolbar::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.fillRect(rect(), colors.pick(QVColors::surface));
    // Painted after the surface, which would otherwise cover it; at height 48 the line lies at y =
    // 47.
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.borderColor());
}

} // namespace quorvanth
