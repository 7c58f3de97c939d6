/*
 * Turns an on/off flag into a value that eases between 0 and 1, asking the widget to repaint and
 * emitting a signal at each step. Owners call setTarget from their event handlers and read the
 * value while painting.
 */
#include "shared/widgets/qv_hover_animation.h"

#include "core/theme/qv_motion.h"

#include <QVariantAnimation>
#include <QWidget>

namespace quorvanth {

QVHoverAnimation::QVHoverAnimation(QWidget* widget, int durationMs)
    : QObject(widget), m_widget(widget), m_animation(new QVariantAnimation(this)), m_durationMs(durationMs)
{
    m_animation->setEasingCurve(QVMotion::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toReal();
        m_widget->update();
        Q_EMIT changed();
    });
}

void QVHoverAnimation::setTarget(bool on)
{
    if (on == m_target)
        return;
    m_target = on;
    m_animation->stop();
    const int duration = QVMotion::duration(m_durationMs);
    // With no duration or a hidden widget the value jumps straight to its end.
    if (duration == 0 || !m_widget->isVisible()) {
        m_value = on ? 1.0 : 0.0;
        m_widget->update();
        Q_EMIT changed();
        return;
    }
    m_animation->setDuration(duration);
    // Starting from the current value keeps a reversal smooth: switched off at 0.6, it runs from
    // 0.6 to 0.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();
}

} // namespace quorvanth
