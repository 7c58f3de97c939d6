/*
 * Paints a 2 pixel strip with a segment that crosses it every 1.2 seconds; the animation starts on
 * show, stops on hide, and asks for a repaint at each step.
 */
#include "features/browser/views/compact/compact_loading_bar.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorvanth {

CompactLoadingBar::CompactLoadingBar(QWidget* parent) : QWidget(parent), m_sweep(new QVariantAnimation(this))
{
    setFixedHeight(2);
    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(1200);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void CompactLoadingBar::showEvent(QShowEvent*)
{
    if (QVMotion::animationsEnabled())
        m_sweep->start();
}

void CompactLoadingBar::hideEvent(QHideEvent*)
{
    m_sweep->stop();
}

void CompactLoadingBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const double at =
        m_sweep->state() == QAbstractAnimation::Running ? m_sweep->currentValue().toDouble() : 0.35;
    // At width 100 the segment is 30 wide and runs from -30 to 100, so it enters and leaves out of
    // sight. Without animations it rests at 15.
    const int segment = width() * 3 / 10;
    p.fillRect(QRect(int(at * (width() + segment)) - segment, 0, segment, height()),
               QVColorsExtension::of(this).accentColor());
}

} // namespace quorvanth
