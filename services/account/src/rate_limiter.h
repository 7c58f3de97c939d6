#pragma once

#include "clock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvanth::account {

struct BackoffPolicy
{
    // Failures allowed before any wait.
    int freeAttempts = 5;
    // The first wait; each further failure doubles it up to the cap.
    std::int64_t firstWaitSeconds = 2;
    std::int64_t maxWaitSeconds = 300;
    // A key with no failure for this long starts over.
    std::int64_t forgetAfterSeconds = 3600;
    // Keys kept at most; past it the longest-quiet keys are forgotten first,
    // so a flood of addresses cannot grow the table without end.
    std::size_t maxKeys = 100000;
};

// Exponential back-off per key (an e-mail address, an account): after the free
// attempts each failure doubles the wait before the next attempt is heard.
// Kept in memory: a restart forgives, which is acceptable for a back-off.
class RateLimiter
{
public:
    RateLimiter(const Clock& clock, BackoffPolicy policy);

    // Microseconds until the key may try again, or nothing when it may now.
    std::optional<std::int64_t> remainingWait(const std::string& key);
    // Counts an attempt as a failure before it is checked, and only when the
    // key may try now: parallel attempts cannot all pass the check before any
    // is counted. The wait when it may not; reset() undoes it on success.
    std::optional<std::int64_t> beginAttempt(const std::string& key);
    void recordFailure(const std::string& key);
    void reset(const std::string& key);
    std::size_t size();

private:
    struct Entry
    {
        int failures = 0;
        std::int64_t lastFailure = 0;
    };

    std::int64_t waitMicros(int failures) const;
    bool forgotten(const Entry& entry, std::int64_t now) const;
    void countFailureLocked(const std::string& key, std::int64_t now);
    void pruneLocked(std::int64_t now);

    const Clock& m_clock;
    BackoffPolicy m_policy;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace quorvanth::account
