#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvanth {

// Time and timers behind one interface, so clock-driven behaviour (debounced
// saves, polling, periodic checks) runs in tests without waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    // Microseconds since the Unix epoch, UTC.
    virtual qint64 nowMicros() const = 0;
};

// A started timer; destroying it cancels it.
class TimerHandle
{
public:
    virtual ~TimerHandle() = default;
    virtual bool isActive() const = 0;
};

class TimerSource
{
public:
    virtual ~TimerSource() = default;
    virtual std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                                    std::function<void()> fire) = 0;
    virtual std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval,
                                                  std::function<void()> fire) = 0;
};

class SystemClock final : public Clock
{
public:
    qint64 nowMicros() const override;
};

// Qt timers on the calling thread's event loop.
class SystemTimerSource final : public TimerSource
{
public:
    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                            std::function<void()> fire) override;
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval,
                                          std::function<void()> fire) override;
};

// A hand-driven clock and timer source: `advance` moves time forward and
// fires every timer that falls due, in order of due time.
class ManualClock final : public Clock, public TimerSource
{
public:
    explicit ManualClock(qint64 startMicros = 0);
    ~ManualClock() override;

    qint64 nowMicros() const override { return m_now; }
    void advance(std::chrono::milliseconds by);
    int pendingTimers() const;

    std::unique_ptr<TimerHandle> singleShot(std::chrono::milliseconds delay,
                                            std::function<void()> fire) override;
    std::unique_ptr<TimerHandle> periodic(std::chrono::milliseconds interval,
                                          std::function<void()> fire) override;

private:
    struct State;
    std::shared_ptr<State> m_state;
    qint64 m_now;
    std::unique_ptr<TimerHandle> add(std::chrono::milliseconds delay, std::function<void()> fire,
                                     bool repeat);
};

} // namespace quorvanth
