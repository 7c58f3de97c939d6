/*
 * Builds the whole line in memory first, so one fwrite call hands it to stderr.
 */
#include "service_log.h"

#include <cstdio>
#include <string>

namespace quorvanth::account {

void logLine(LogLevel /*level*/, std::string_view message)
{
    std::string line = "account-service: ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace quorvanth::account
