#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quorvanth {

class TimerHandle;
class TimerSource;

// Runs its work at most once per frame: any number of requests within one
// frame end in a single run when the frame's timer fires. The timers are
// injected, so tests step frames by hand.
class FrameCoalescer
{
public:
    static constexpr std::chrono::milliseconds kFrame{16};

    // Without `timers`, Qt timers on the calling thread.
    FrameCoalescer(std::function<void()> work, std::shared_ptr<TimerSource> timers = nullptr);
    ~FrameCoalescer();

    void request();
    bool isPending() const;
    // Runs pending work now (a view that must be current before it is read).
    void flush();

private:
    void fire();

    std::function<void()> m_work;
    std::shared_ptr<TimerSource> m_timers;
    std::unique_ptr<TimerHandle> m_timer;
    std::unique_ptr<TimerHandle> m_spent;
};

} // namespace quorvanth
