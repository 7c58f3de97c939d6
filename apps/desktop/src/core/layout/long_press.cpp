/*
 * Filters a widget's mouse events and emits longPressed once the left button has been held still
 * long enough. A press starts a one-shot timer; moving too far, releasing, leaving or hiding drops
 * its handle. m_fired carries the outcome from the timer to the release, which is then swallowed,
 * while other events pass on to the widget.
 */
#include "core/layout/long_press.h"

#include "core/utils/clock.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

namespace quorvanth {

namespace {

TimerSource& qtTimers()
{
    static SystemTimerSource timers;
    return timers;
}

} // namespace

LongPress::LongPress(QWidget* target, TimerSource* timers)
    : QObject(target), m_timers(timers ? timers : &qtTimers())
{
    target->installEventFilter(this);
}

LongPress::~LongPress() = default;

void LongPress::setTimerSource(TimerSource* timers)
{
    // A pending timer came from the old source, so it is dropped before the switch.
    cancel();
    m_timers = timers ? timers : &qtTimers();
}

int LongPress::holdMs()
{
    return QGuiApplication::styleHints()->mousePressAndHoldInterval();
}

void LongPress::abandon()
{
    cancel();
}

void LongPress::cancel()
{
    m_timer.reset();
}

bool LongPress::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_fired = false;
        cancel();
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressedAt = mouse->position().toPoint();
        m_timer = m_timers->singleShot(std::chrono::milliseconds(holdMs()), [this] {
            m_timer.reset();
            // Set before the signal, so a release that arrives while a slot is still running, as
            // in a menu's own event loop, is already swallowed.
            m_fired = true;
            Q_EMIT longPressed(m_pressedAt);
        });
        break;
    }
    case QEvent::MouseMove: {
        const QPoint moved = static_cast<QMouseEvent*>(event)->position().toPoint() - m_pressedAt;
        // With a drag distance of 10, a move of 6 across and 5 down counts as 11 and cancels.
        if (m_timer && moved.manhattanLength() > QApplication::startDragDistance())
            cancel();
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        cancel();
        if (m_fired && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_fired = false;
            return true;
        }
        break;
    case QEvent::Hide:
    case QEvent::Leave:
        cancel();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quorvanth
