/*
 * Routes each line through one atomic function pointer, so the sink can be swapped while other
 * threads are writing.
 */
#include "core/log.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace pelarim::log {

namespace {
std::atomic<qvlink_log_fn> g_sink{nullptr};
}

void setSink(qvlink_log_fn sink)
{
    g_sink.store(sink);
}

void write(Level level, std::string_view message)
{
    // A single load serves the test and the call, so a concurrent setSink(nullptr) cannot empty it
    // between them.
    if (auto sink = g_sink.load()) {
        sink(static_cast<int32_t>(level), reinterpret_cast<const uint8_t*>(message.data()),
             static_cast<intptr_t>(message.size()));
        return;
    }
    if (level >= Level::Warning) {
        std::string line = "[pelarim] ";
        line.append(message);
        line.push_back('\n');
        std::fputs(line.c_str(), stderr);
    }
}

} // namespace pelarim::log
