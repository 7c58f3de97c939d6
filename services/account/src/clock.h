#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvanth::account {

// Microseconds since the Unix epoch, UTC. Everything time-driven (token expiry,
// back-off, sync stamps) reads one Clock so tests can move time without sleeping.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMicros() const = 0;
};

class SystemClock final : public Clock
{
public:
    std::int64_t nowMicros() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
};

class ManualClock final : public Clock
{
public:
    explicit ManualClock(std::int64_t startMicros) : m_now(startMicros) {}
    std::int64_t nowMicros() const override { return m_now.load(); }
    void advanceSeconds(double seconds) { m_now += static_cast<std::int64_t>(seconds * 1e6); }
    void advanceMicros(std::int64_t micros) { m_now += micros; }

private:
    std::atomic<std::int64_t> m_now;
};

constexpr std::int64_t kMicrosPerSecond = 1'000'000;

} // namespace quorvanth::account
