/*
 * Fills its own rectangle, held one pixel high, with a colour read anew at each paint.
 */
#include "shared/widgets/qv_divider.h"

#include "core/theme/qv_colors_extension.h"

#include <QPainter>

namespace quorvanth {

QVDivider::QVDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void QVDivider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QVColorsExtension::of(this).borderColor());
}

} // namespace quorvanth
