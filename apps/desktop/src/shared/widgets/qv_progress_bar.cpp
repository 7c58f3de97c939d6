/*
 * Shows a value as a horizontal bar whose fill eases towards it. The value as given and the fill
 * on screen are kept apart: setting a value stores it and, once the bar has been shown, starts an
 * animation that moves the fill and repaints. The first show starts the first animation, so values
 * set before then are only stored.
 */
#include "shared/widgets/qv_progress_bar.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_spacing.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace quorvanth {

double qvProgressFill(double value)
{
    // std::clamp would let NaN through, since its comparisons with NaN are all false, and the
    // fill's width would be NaN too.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

QVProgressBar::QVProgressBar(double value, QVProgressBarVariant variant, int height, QWidget* parent)
    : QWidget(parent), m_value(value), m_variant(variant), m_height(height),
      m_animation(new QVariantAnimation(this))
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setEasingCurve(QVMotion::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
}

void QVProgressBar::setValue(double value)
{
    // Stored unclamped: after setValue(1.4), value() returns 1.4 while the fill goes to 1.
    m_value = value;
    if (m_everShown)
        animateTo(qvProgressFill(value));
}

void QVProgressBar::setVariant(QVProgressBarVariant variant)
{
    m_variant = variant;
    update();
}

// The width is only a preference, as the size policy lets the bar expand; the height is fixed.
QSize QVProgressBar::sizeHint() const
{
    return {120, m_height};
}

void QVProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show grows the fill from 0; hiding and showing again leaves it where it was.
    if (!m_everShown) {
        m_everShown = true;
        animateTo(qvProgressFill(m_value));
    }
}

void QVProgressBar::animateTo(double fill)
{
    // A run in progress is dropped and the new one starts at the fill now on screen. Going from
    // 0.2 to 0.8 and interrupted at 0.5 by a new value of 0.3, the bar moves back from 0.5 without
    // a jump.
    m_animation->stop();
    const int duration = QVMotion::duration(QVMotion::progressMs);
    if (duration == 0) {
        m_shown = fill;
        update();
        return;
    }
    m_animation->setDuration(duration);
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(fill);
    m_animation->start();
}

void QVProgressBar::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QColor fillColor = colors.accentColor();
    switch (m_variant) {
    case QVProgressBarVariant::normal:
        break;
    case QVProgressBarVariant::success:
        fillColor = colors.successColor();
        break;
    case QVProgressBarVariant::warning:
        fillColor = colors.warningColor();
        break;
    case QVProgressBarVariant::error:
        fillColor = colors.errorColor();
        break;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const qreal radius =
        QVSpacing::effectiveRadius(QVSpacing::borderRadiusFull, track.width(), track.height());
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    p.fillPath(shape, colors.surfaceOverlayColor());
    // The fill is cut by the track's pill, so a short fill keeps a round start.
    p.setClipPath(shape);
    // On a 200-pixel track a fill of 0.25 covers the first 50 pixels. The right end is a straight
    // cut until it reaches the track's rounded end.
    p.fillRect(QRectF(track.left(), track.top(), track.width() * m_shown, track.height()), fillColor);
}

} // namespace quorvanth
