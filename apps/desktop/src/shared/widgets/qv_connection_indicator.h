#pragma once

#include <QWidget>

class QVariantAnimation;

namespace quorvanth {

class CircularProgress;

enum class QVConnectionState
{
    disconnected,
    connecting,
    connected,
    error
};

// The connection-state dot: grey, a spinner, green with a pulse, or an
// error mark. `size` is the dot's diameter; the widget is twice as wide so
// the pulse has room.
class QVConnectionIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit QVConnectionIndicator(QVConnectionState state, int size = 10, QWidget* parent = nullptr);

    void setState(QVConnectionState state);
    QVConnectionState state() const { return m_state; }

    // The pulse at animation progress t (0..1 of one 1500 ms round): its
    // diameter and opacity; it grows from size to 2 × size while fading.
    struct Pulse
    {
        qreal diameter;
        qreal opacity;
    };
    static Pulse pulseAt(qreal t, int size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncAnimation();

    QVConnectionState m_state;
    int m_size;
    QVariantAnimation* m_pulse;
    CircularProgress* m_spinner;
};

} // namespace quorvanth
