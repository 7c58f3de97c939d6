#include "features/transfers/widgets/frame_coalescer.h"

#include "core/utils/clock.h"

namespace quorvanth {

FrameCoalescer::FrameCoalescer(std::function<void()> work, std::shared_ptr<TimerSource> timers)
    : m_work(std::move(work)), m_timers(timers ? std::move(timers) : std::make_shared<SystemTimerSource>())
{
}

FrameCoalescer::~FrameCoalescer() = default;

void FrameCoalescer::request()
{
    if (isPending())
        return;
    m_timer = m_timers->singleShot(kFrame, [this] { fire(); });
}

bool FrameCoalescer::isPending() const
{
    return m_timer && m_timer->isActive();
}

void FrameCoalescer::flush()
{
    if (!isPending())
        return;
    m_timer.reset();
    m_work();
}

void FrameCoalescer::fire()
{
    // Set aside, not destroyed: this runs inside the timer's own callback.
    // The work may then request the next frame.
    m_spent = std::move(m_timer);
    m_work();
}

} // namespace quorvanth
