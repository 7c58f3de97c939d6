#pragma once

#include "clock.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvanth::account {

struct BudgetPolicy
{
    // Attempts a key may spend at once, and how many it gets back per hour.
    double capacity = 100;
    double refillPerHour = 60;
    // Keys kept at most; past it the fullest buckets are forgotten first.
    std::size_t maxKeys = 100000;
};

// A refilling budget of attempts per key (an account). Unlike the doubling
// back-off, it never grows stricter with time: attempts spent more slowly
// than the refill never run it dry, so a guesser that its own back-off holds
// to a few attempts an hour cannot exhaust it, while many guessers together can.
class AttemptBudget
{
public:
    AttemptBudget(const Clock& clock, BudgetPolicy policy);

    // Spends one attempt, or gives the microseconds until one is back.
    std::optional<std::int64_t> spend(const std::string& key);
    // Gives a key its whole budget back.
    void reset(const std::string& key);

private:
    struct Bucket
    {
        double left = 0;
        std::int64_t at = 0;
    };

    double refilled(const Bucket& bucket, std::int64_t now) const;
    void pruneLocked(std::int64_t now);

    const Clock& m_clock;
    BudgetPolicy m_policy;
    std::mutex m_mutex;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace quorvanth::account
