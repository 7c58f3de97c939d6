/*
 * Keeps one process-wide time-out in an atomic, normalised when stored, so that readers on any
 * thread get 1 to 600 seconds.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <atomic>

namespace pelarim::settings {

namespace {
std::atomic<uint32_t> g_timeoutSeconds{kDefaultConnectionTimeoutSeconds};
}

void setConnectionTimeout(uint32_t seconds)
{
    if (seconds == 0)
        seconds = kDefaultConnectionTimeoutSeconds;
    // For example, 900 is stored as 600.
    g_timeoutSeconds.store(std::min(seconds, kMaxConnectionTimeoutSeconds));
}

std::chrono::seconds connectionTimeout()
{
    return std::chrono::seconds(g_timeoutSeconds.load());
}

} // namespace pelarim::settings
