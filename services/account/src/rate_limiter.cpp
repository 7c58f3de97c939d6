/*
 * Keeps a failure count and the time of the last failure for each key, and works out the wait from
 * them when asked, so no timer is needed. A caller starts with beginAttempt(), which already
 * counts a failure, and calls reset() on success. Methods ending in Locked expect m_mutex to be
 * held by their caller.
 */
#include "rate_limiter.h"

#include <algorithm>
#include <vector>

namespace quorvanth::account {

RateLimiter::RateLimiter(const Clock& clock, BackoffPolicy policy) : m_clock(clock), m_policy(policy) {}

std::int64_t RateLimiter::waitMicros(int failures) const
{
    // With the default policy the fifth failure brings 2 seconds, the sixth 4, the twelfth 256,
    // and from the thirteenth the cap of 300 applies. The loop stops at the cap, so a large count
    // cannot overflow.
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

std::optional<std::int64_t> RateLimiter::beginAttempt(const std::string& key)
{
    const std::int64_t now = m_clock.nowMicros();
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it != m_entries.end() && !forgotten(it->second, now)) {
        const std::int64_t until = it->second.lastFailure + waitMicros(it->second.failures);
        if (until > now)
            return until - now;
    }
    // Reached only when the attempt may go ahead. A refused one is not counted, so asking again
    // during a wait does not lengthen it.
    countFailureLocked(key, now);
    return std::nullopt;
}

void RateLimiter::recordFailure(const std::string& key)
{
    const std::int64_t now = m_clock.nowMicros();
    std::lock_guard lock(m_mutex);
    countFailureLocked(key, now);
}

void RateLimiter::countFailureLocked(const std::string& key, std::int64_t now)
{
    // Only a new key can grow the table, so a known key never triggers pruning.
    if (m_entries.size() >= m_policy.maxKeys && !m_entries.contains(key))
        pruneLocked(now);
    Entry& entry = m_entries[key];
    // After a long quiet spell the count restarts, and this failure becomes the first.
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

std::size_t RateLimiter::size()
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

void RateLimiter::pruneLocked(std::int64_t now)
{
    std::erase_if(m_entries, [&](const auto& item) { return forgotten(item.second, now); });
    if (m_entries.size() < m_policy.maxKeys)
        return;
    // Still full: forget the quietest eighth at once, so this scan is rare.
    std::vector<std::int64_t> times;
    times.reserve(m_entries.size());
    for (const auto& item : m_entries)
        times.push_back(item.second.lastFailure);
    // An eighth of 100000 entries is 12500. The minimum of 1 keeps drop - 1 a valid index when the
    // table holds fewer than eight.
    const std::size_t drop = std::max<std::size_t>(1, m_entries.size() / 8);
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(drop - 1), times.end());
    // This is the time of the drop-th oldest failure. Entries that share it go as well, so more
    // than an eighth may be removed.
    const std::int64_t cutoff = times[drop - 1];
    std::erase_if(m_entries, [&](const auto& item) { return item.second.lastFailure <= cutoff; });
}

} // namespace quorvanth::account
