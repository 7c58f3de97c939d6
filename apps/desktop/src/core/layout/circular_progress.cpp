/*
 * Draws a still arc for a known progress, or a turning arc of 270 degrees driven by an endless
 * animation. The animation runs only while the widget is shown and no progress is set;
 * setProgress, showEvent and hideEvent together keep it so.
 */
#include "core/layout/circular_progress.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorvanth {

CircularProgress::CircularProgress(int diameter, qreal stroke, QWidget* parent)
    : QWidget(parent), m_stroke(stroke), m_color(palette().color(QPalette::Highlight)),
      m_spin(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toInt();
        update();
    });
}

void CircularProgress::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void CircularProgress::setProgress(std::optional<double> progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    // A hidden widget is not started here; showEvent does that once it shows.
    if (m_progress)
        m_spin->stop();
    else if (isVisible())
        m_spin->start();
    update();
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the arc's path, so half a stroke is kept free on each side; without it
    // the outer half would be cut off at the widget's edge.
    const qreal inset = m_stroke / 2;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
    if (m_progress)
        p.drawArc(r, 90 * 16, -int(*m_progress * 360 * 16));
    else
        p.drawArc(r, -m_angle * 16, 270 * 16);
}

void CircularProgress::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_progress)
        m_spin->start();
}

void CircularProgress::hideEvent(QHideEvent* event)
{
    m_spin->stop();
    QWidget::hideEvent(event);
}

} // namespace quorvanth
