/*
 * Supplies time and timers in two forms: the system clock with QTimer, and a manual clock that
 * stands still until advance() is called. In both, the caller owns a timer through the returned
 * handle and cancels it by destroying that handle. The manual clock keeps its timers in a shared
 * State that handles watch through a weak pointer, so a handle may outlive its clock.
 */
#include "core/utils/clock.h"

#include <QDateTime>
#include <QTimer>

#include <map>

namespace quorvanth {

qint64 SystemClock::nowMicros() const
{
    // The source counts milliseconds, so the last three digits of the result are 0.
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

namespace {

class QtTimerHandle final : public TimerHandle
{
public:
    QtTimerHandle(std::chrono::milliseconds delay, std::function<void()> fire, bool repeat)
    {
        m_timer.setSingleShot(!repeat);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The connection belongs to m_timer, so destroying the handle stops the timer and drops
        // the callback with it.
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer.start(delay);
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<TimerHandle> SystemTimerSource::singleShot(std::chrono::milliseconds delay,
                                                           std::function<void()> fire)
{
    return std::make_unique<QtTimerHandle>(delay, std::move(fire), false);
}

std::unique_ptr<TimerHandle> SystemTimerSource::periodic(std::chrono::milliseconds interval,
                                                         std::function<void()> fire)
{
    return std::make_unique<QtTimerHandle>(interval, std::move(fire), true);
}

struct ManualClock::State
{
    struct Timer
    {
        qint64 due;
        qint64 interval; // 0 for single shot
        std::function<void()> fire;
    };
    // Ids only grow, so walking the map visits timers in the order they were created.
    std::map<quint64, Timer> timers;
    quint64 nextId = 1;
};

namespace {

class ManualTimerHandle final : public TimerHandle
{
public:
    ManualTimerHandle(std::weak_ptr<void> state, std::function<bool()> active, std::function<void()> cancel)
        : m_state(std::move(state)), m_active(std::move(active)), m_cancel(std::move(cancel))
    {
    }
    ~ManualTimerHandle() override
    {
        // The callbacks hold a raw pointer to the State, so they may run only while it is still
        // alive.
        if (!m_state.expired())
            m_cancel();
    }
    bool isActive() const override { return !m_state.expired() && m_active(); }

private:
    std::weak_ptr<void> m_state;
    std::function<bool()> m_active;
    std::function<void()> m_cancel;
};

} // namespace

ManualClock::ManualClock(qint64 startMicros) : m_state(std::make_shared<State>()), m_now(startMicros) {}

ManualClock::~ManualClock() = default;

std::unique_ptr<TimerHandle> ManualClock::add(std::chrono::milliseconds delay, std::function<void()> fire,
                                              bool repeat)
{
    const quint64 id = m_state->nextId++;
    const qint64 micros = qint64(delay.count()) * 1000;
    // A repeating timer gets an interval of at least 1 microsecond: 0 would mark it as single
    // shot, and its due time has to move on for advance() to finish.
    m_state->timers[id] =
        State::Timer{m_now + micros, repeat ? std::max<qint64>(micros, 1) : 0, std::move(fire)};
    // A shared pointer here would let a handle keep the State alive, and the expiry check would
    // then never notice that the clock is gone.
    State* raw = m_state.get();
    return std::make_unique<ManualTimerHandle>(
        m_state, [raw, id] { return raw->timers.count(id) > 0; }, [raw, id] { raw->timers.erase(id); });
}

std::unique_ptr<TimerHandle> ManualClock::singleShot(std::chrono::milliseconds delay,
                                                     std::function<void()> fire)
{
    return add(delay, std::move(fire), false);
}

std::unique_ptr<TimerHandle> ManualClock::periodic(std::chrono::milliseconds interval,
                                                   std::function<void()> fire)
{
    return add(interval, std::move(fire), true);
}

int ManualClock::pendingTimers() const
{
    // A single shot counts until it fires, a periodic timer until its handle is destroyed.
    return int(m_state->timers.size());
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = m_now + qint64(by.count()) * 1000;
    for (;;) {
        // The earliest due timer at or before the target; ties by creation order.
        auto next = m_state->timers.end();
        // The search starts afresh each round because a callback may add or cancel timers. The
        // strict comparison lets the older timer win a tie.
        for (auto it = m_state->timers.begin(); it != m_state->timers.end(); ++it) {
            if (it->second.due <= target &&
                (next == m_state->timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_state->timers.end())
            break;
        // The callback sees its own due time as now, not the target. The max keeps time from
        // stepping back for a timer whose due time has already passed.
        m_now = std::max(m_now, next->second.due);
        // Copied out first, because the entry may be erased below or by the callback itself.
        auto fire = next->second.fire;
        if (next->second.interval > 0)
            next->second.due += next->second.interval;
        else
            m_state->timers.erase(next);
        fire();
    }
    m_now = target;
}

} // namespace quorvanth
