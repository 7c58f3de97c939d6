#include "rate_limiter.h"

#include <algorithm>

namespace quorvanth::account {
namespace {
constexpr std::size_t kPruneAbove = 10000;
}

RateLimiter::RateLimiter(const Clock& clock, BackoffPolicy policy) : m_clock(clock), m_policy(policy) {}

std::int64_t RateLimiter::waitMicros(int failures) const
{
    const int over = failures - m_policy.freeAttempts;
    if (over < 0)
        return 0;
    std::int64_t seconds = m_policy.firstWaitSeconds;
    for (int i = 0; i < over && seconds < m_policy.maxWaitSeconds; ++i)
        seconds *= 2;
    return std::min(seconds, m_policy.maxWaitSeconds) * kMicrosPerSecond;
}

bool RateLimiter::forgotten(const Entry& entry, std::int64_t now) const
{
    return now - entry.lastFailure > m_policy.forgetAfterSeconds * kMicrosPerSecond;
}

std::optional<std::int64_t> RateLimiter::remainingWait(const std::string& key)
{
    const std::int64_t now = m_clock.nowMicros();
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    const std::int64_t until = it->second.lastFailure + waitMicros(it->second.failures);
    if (until <= now)
        return std::nullopt;
    return until - now;
}

void RateLimiter::recordFailure(const std::string& key)
{
    const std::int64_t now = m_clock.nowMicros();
    std::lock_guard lock(m_mutex);
    if (m_entries.size() > kPruneAbove)
        pruneLocked(now);
    Entry& entry = m_entries[key];
    if (entry.failures > 0 && forgotten(entry, now))
        entry.failures = 0;
    ++entry.failures;
    entry.lastFailure = now;
}

void RateLimiter::reset(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

void RateLimiter::pruneLocked(std::int64_t now)
{
    std::erase_if(m_entries, [&](const auto& item) { return forgotten(item.second, now); });
}

} // namespace quorvanth::account
