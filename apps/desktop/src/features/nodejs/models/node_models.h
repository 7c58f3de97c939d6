#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvanth {

enum class ProcessStatus
{
    online,
    stopped,
    errored,
    launching,
    stopping
};
QString toString(ProcessStatus status); // "ProcessStatus.online"
QString nameOf(ProcessStatus status);   // "online"

// One Node.js process of a server, from PM2 or from ps.
struct ProcessInfo
{
    qint64 pid = 0;
    QString name;
    QString script;
    ProcessStatus status = ProcessStatus::online;
    double cpu = 0;
    qint64 memory = 0;
    std::optional<qint64> uptime; // seconds, never negative
    std::optional<QString> pm2Id;
    std::optional<QString> pm2Name;
    std::optional<QDateTime> startedAt;
    std::optional<qint64> restarts;
    std::optional<QString> user;
    std::optional<QString> args; // never filled
    std::optional<QString> cwd;

    bool operator==(const ProcessInfo&) const = default;

    QString displayName() const;
    QString uptimeDisplay() const;
    QString memoryDisplay() const;
    QString cpuDisplay() const;
    QString toString() const;
};

// The level of a log line (the logger has its own LogLevel).
enum class NodeLogLevel
{
    info,
    warn,
    error,
    debug
};
QString toString(NodeLogLevel level); // "LogLevel.info"

// One line of a process's log.
struct LogEntry
{
    QDateTime timestamp;
    NodeLogLevel level = NodeLogLevel::info;
    QString message;
    std::optional<QString> source; // never filled
    qint64 pid = 0;
    std::optional<QString> appName;

    bool operator==(const LogEntry&) const = default;

    // The time written at the line's start when it is a real local time,
    // else `now` with the whole line as the message.
    static LogEntry fromRawLine(const QString& line, const std::optional<QString>& appName, qint64 pid,
                                const QDateTime& now);
    QString formattedTimestamp() const; // "2024-01-05 07:03:09"
    QString toString() const;
};

// Which tools a server has.
struct NodeCapabilities
{
    std::optional<QString> nodeVersion;
    std::optional<QString> npmVersion;
    bool pm2Available = false;
    std::optional<QString> pm2Version;
    std::optional<QString> nodePath;
    bool detectionSuccessful = false;
    std::optional<QString> errorMessage;

    bool operator==(const NodeCapabilities&) const = default;
    QString toString() const;
};

} // namespace quorvanth
