#pragma once

#include <string_view>

namespace quorvanth::account {

enum class LogLevel
{
    info,  // the service's own course: listening, stopped, a request answered
    error, // something failed that the operator may have to look into
};

// The running service's log: one line on stderr per call, written as
// "account-service: <message>". The level is not part of the line, so the
// lines read as they always have; it says which calls report a fault.
// One call is one write, so lines from the server's threads never mix.
void logLine(LogLevel level, std::string_view message);

} // namespace quorvanth::account
