/*
 * Keeps a token bucket per key that refills lazily: no timer runs, and the balance is worked out
 * from the elapsed time when it is needed. A spend settles the bucket to now, then takes one
 * attempt or answers with a wait. One mutex guards the map, and pruning runs under the lock spend
 * already holds.
 */
#include "attempt_budget.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace quorvanth::account {

AttemptBudget::AttemptBudget(const Clock& clock, BudgetPolicy policy) : m_clock(clock), m_policy(policy) {}

double AttemptBudget::refilled(const Bucket& bucket, std::int64_t now) const
{
    // A clock that steps back counts as no time passed, so it cannot drain a bucket.
    const double hours = double(std::max<std::int64_t>(0, now - bucket.at)) / (3600.0 * kMicrosPerSecond);
    return std::min(m_policy.capacity, bucket.left + hours * m_policy.refillPerHour);
}

std::optional<std::int64_t> AttemptBudget::spend(const std::string& key)
{
    const std::int64_t now = m_clock.nowMicros();
    std::lock_guard lock(m_mutex);
    auto it = m_buckets.find(key);
    if (it == m_buckets.end()) {
        if (m_buckets.size() >= m_policy.maxKeys)
            pruneLocked(now);
        // Pruning comes first, or it would erase this new, full bucket.
        it = m_buckets.emplace(key, Bucket{m_policy.capacity, now}).first;
    }
    Bucket& bucket = it->second;
    bucket.left = refilled(bucket, now);
    bucket.at = now;
    if (bucket.left < 1.0) {
        const double hours = (1.0 - bucket.left) / m_policy.refillPerHour;
        // With 0.25 left and 60 an hour, 0.75 / 60 h gives 45,000,000 microseconds.
        return std::max<std::int64_t>(1, std::int64_t(std::ceil(hours * 3600.0 * kMicrosPerSecond)));
    }
    bucket.left -= 1.0;
    return std::nullopt;
}

void AttemptBudget::reset(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    m_buckets.erase(key);
}

void AttemptBudget::pruneLocked(std::int64_t now)
{
    // A full bucket is the same as none.
    std::erase_if(m_buckets,
                  [&](const auto& item) { return refilled(item.second, now) >= m_policy.capacity; });
    if (m_buckets.size() < m_policy.maxKeys)
        return;
    // Still full: forget the fullest eighth at once, so this scan is rare.
    std::vector<double> left;
    left.reserve(m_buckets.size());
    for (const auto& item : m_buckets)
        left.push_back(refilled(item.second, now));
    const std::size_t drop = std::max<std::size_t>(1, m_buckets.size() / 8);
    std::nth_element(left.begin(), left.begin() + std::ptrdiff_t(drop - 1), left.end(), std::greater<>());
    const double cutoff = left[drop - 1];
    // Buckets equal to the cutoff go too, so ties can drop more than an eighth.
    std::erase_if(m_buckets, [&](const auto& item) { return refilled(item.second, now) >= cutoff; });
}

} // namespace quorvanth::account
