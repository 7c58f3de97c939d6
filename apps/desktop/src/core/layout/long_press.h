#pragma once

#include <QObject>
#include <QPoint>

#include <memory>

class QWidget;

namespace quorvanth {

class TimerHandle;
class TimerSource;

// Press and hold on a widget: the primary button (or a finger, which the
// platform turns into that button) held still for the platform's
// press-and-hold time. Moving further than a drag start, or letting go
// first, is no long press. The release that ends a long press is eaten, so
// the widget never takes it for a click.
class LongPress : public QObject
{
    Q_OBJECT
public:
    // `timers` null: Qt timers.
    explicit LongPress(QWidget* target, TimerSource* timers = nullptr);
    ~LongPress() override;

    // Null: Qt timers.
    void setTimerSource(TimerSource* timers);

    // The press under way is no long press after all (a scroll took over
    // the finger, and with it the moves that would have said so).
    void abandon();

    // The platform's press-and-hold time (QStyleHints).
    static int holdMs();

Q_SIGNALS:
    // At the press position, in the target's coordinates.
    void longPressed(QPoint position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void cancel();

    TimerSource* m_timers;
    std::unique_ptr<TimerHandle> m_timer;
    QPoint m_pressedAt;
    bool m_fired = false;
};

} // namespace quorvanth
