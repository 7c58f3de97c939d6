#pragma once

#include "shared/models/server_connection_credentials.h"

#include <QString>

namespace quorvanth {

// The kinds of console output, each drawn in its own colour.
enum class ConsoleLineType
{
    command,
    stdoutText,
    stderrText,
    error,
    info
};

struct ConsoleLine
{
    QString text;
    ConsoleLineType type = ConsoleLineType::info;
    bool operator==(const ConsoleLine&) const = default;
};

// What a console is opened with; fixed for its lifetime.
struct ConsoleParams
{
    ServerConnectionCredentials server;
    QString serverName;
    QString initialDirectory;
};

} // namespace quorvanth
