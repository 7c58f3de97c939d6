/*
 * Paints a small state dot and runs its pulse only while the widget is shown. The state decides
 * what paintEvent() draws, except for the spinner, a child that is shown or hidden. The
 * constructor, setState() and showEvent() go through syncAnimation(), which starts or stops the
 * one looping animation; each tick only asks for a repaint, which reads the current value.
 */
#include "shared/widgets/qv_connection_indicator.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_motion.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorvanth {

QVConnectionIndicator::QVConnectionIndicator(QVConnectionState state, int size, QWidget* parent)
    : QWidget(parent), m_state(state), m_size(size), m_pulse(new QVariantAnimation(this)),
      m_spinner(new CircularProgress(size, 2, this))
{
    setFixedSize(2 * size, 2 * size);
    // Half the size on each side centres a box of that size in the doubled square: size 10 sits at
    // 5 in a widget of 20.
    m_spinner->move(size / 2, size / 2);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(1500);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    syncAnimation();
}

void QVConnectionIndicator::setState(QVConnectionState state)
{
    m_state = state;
    syncAnimation();
    update();
}

QVConnectionIndicator::Pulse QVConnectionIndicator::pulseAt(qreal t, int size)
{
    // v runs from 0.5 to 1. With size 10, t = 0 gives diameter 10 at opacity 0.5, and t = 1 gives
    // 20 at opacity 0.
    const qreal v = 0.5 + 0.5 * QVMotion::easeOut().valueForProgress(qBound(0.0, t, 1.0));
    return {2.0 * size * v, 1.0 - v};
}

QSize QVConnectionIndicator::sizeHint() const
{
    return {2 * m_size, 2 * m_size};
}

void QVConnectionIndicator::syncAnimation()
{
    m_spinner->setVisible(m_state == QVConnectionState::connecting);
    m_spinner->setColor(QVColorsExtension::of(this).accentColor());
    // A widget is not yet visible in its constructor, so the pulse first starts from showEvent().
    const bool pulsing =
        m_state == QVConnectionState::connected && isVisible() && QVMotion::animationsEnabled();
    if (pulsing && m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
    else if (!pulsing)
        m_pulse->stop();
}

void QVConnectionIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncAnimation();
}

void QVConnectionIndicator::hideEvent(QHideEvent* event)
{
    m_pulse->stop();
    QWidget::hideEvent(event);
}

void QVConnectionIndicator::paintEvent(QPaintEvent*)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    auto disc = [&](qreal diameter, const QColor& color) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(centre, diameter / 2, diameter / 2);
    };
    switch (m_state) {
    case QVConnectionState::disconnected:
        disc(m_size, colors.textTertiaryColor());
        break;
    case QVConnectionState::connecting:
        m_spinner->setColor(colors.accentColor());
        break;
    case QVConnectionState::connected: {
        // With the pulse stopped, t = 0 makes the halo exactly as wide as the dot drawn over it,
        // so no halo stands out.
        const qreal t =
            m_pulse->state() == QAbstractAnimation::Running ? m_pulse->currentValue().toReal() : 0.0;
        const Pulse pulse = pulseAt(t, m_size);
        disc(pulse.diameter, QVColors::withOpacity(colors.successColor(), pulse.opacity));
        disc(m_size, colors.successColor());
        break;
    }
    case QVConnectionState::error: {
        const int iconSize = qRound(m_size * 1.4);
        QVIcons::paint(p, QRectF(rect()), QVIconId::errorOutline, iconSize, colors.errorColor());
        break;
    }
    }
}

} // namespace quorvanth
