#pragma once

#include <QString>

#include <optional>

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
    QString host;
    int port = 22;
    QString username;
    QString password;
    std::optional<QString> keyPath;
    std::optional<QString> keyPassphrase;
    QString serverId;
    QString serverName;
    QString initialDirectory;
};

} // namespace quorvanth
