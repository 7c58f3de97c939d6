#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

namespace quorvanth {

// A 0..1 value that follows a flag (hovered, selected) over 150 ms and
// repaints its widget on every step, for decorations that blend between
// two looks.
class QVHoverAnimation : public QObject
{
    Q_OBJECT
public:
    explicit QVHoverAnimation(QWidget* widget, int durationMs = 150);

    void setTarget(bool on);
    bool target() const { return m_target; }
    qreal value() const { return m_value; }

Q_SIGNALS:
    // The value moved; the widget has already been asked to repaint.
    void changed();

private:
    QWidget* m_widget;
    QVariantAnimation* m_animation;
    int m_durationMs;
    bool m_target = false;
    qreal m_value = 0;
};

} // namespace quorvanth
