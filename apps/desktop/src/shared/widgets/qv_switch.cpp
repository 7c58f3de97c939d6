/*
 * Paints a two-state button by hand from its checked and focus state, with the theme colours
 * looked up at each paint; the toggling itself is left to QAbstractButton.
 */
#include "shared/widgets/qv_switch.h"

#include "core/theme/qv_colors_extension.h"

#include <QPainter>

namespace quorvanth {

QVSwitch::QVSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QVSwitch::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    p.setPen(isChecked() ? Qt::NoPen : QPen(colors.borderColor(), 1));
    p.setBrush(isChecked() ? colors.accentColor() : colors.surfaceOverlayColor());
    p.drawRoundedRect(track, radius, radius);
    // At the hinted 40 by 22 the track is 38 by 20 from (1, 1), so the knob is 14 wide; its left
    // edge is at 4 when off and at 39 - 3 - 14 = 22 when on.
    const qreal d = track.height() - 6;
    const qreal x = isChecked() ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(Qt::white) : colors.textSecondaryColor());
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
    if (hasFocus()) {
        // Inset by half the pen's width, so the one-pixel ring stays inside the widget.
        p.setPen(QPen(colors.accentColor(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

} // namespace quorvanth
