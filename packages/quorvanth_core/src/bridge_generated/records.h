#pragma once

// The values the engine's answers decode into, and the trusted-host record
// sent to it. Plain values: once decoded they hold nothing of engine memory.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace quorvanth::bridge {

// One entry of a remote directory listing.
struct ApiFileEntry
{
    QString name;
    QString path;
    bool isDirectory = false;
    quint64 size = 0;
    std::optional<qint64> modified;     // seconds since the Unix epoch
    std::optional<quint32> permissions; // permission bits of the mode

    bool operator==(const ApiFileEntry&) const = default;
    // "ApiFileEntry(name: …, path: …, isDirectory: …, size: …, modified: …,
    // permissions: …)", absent fields as "null".
    QString toString() const;
};

// The engine's outcome of a login test. `code` and `details` are set when the
// server's identity needs a decision. Not the connection service's result of
// the same name.
struct ConnectionTestResult
{
    bool success = false;
    QString message;
    std::optional<quint64> latencyMs;
    std::optional<QString> code;
    std::optional<QString> details;

    bool operator==(const ConnectionTestResult&) const = default;
};

// The outcome of one remote shell command.
struct SshCommandResult
{
    int exitCode = 0;
    QString stdout;
    QString stderr;

    bool operator==(const SshCommandResult&) const = default;
};

// The outcome of an archive extraction on the server.
struct ExtractResult
{
    bool success = false;
    QString message;
    QString info;

    bool operator==(const ExtractResult&) const = default;
};

// The state of a tracked transfer, counted from the start of the file.
// bytesTransferred is the contiguous prefix at the destination, the only count
// a resume may start from; bytesAcknowledged (at least that) also counts the
// ranges an upload over several channels wrote beyond a gap.
struct TransferProgress
{
    quint64 bytesTransferred = 0;
    quint64 totalBytes = 0;
    quint64 bytesAcknowledged = 0;

    bool operator==(const TransferProgress&) const = default;
};

// One accepted server identity as the engine receives it; `kind` is the wire
// name "ssh" or "tls". Not the stored trusted host of the same name.
struct TrustedHost
{
    QString host;
    int port = 0;
    QString kind;
    QString fingerprint;

    bool operator==(const TrustedHost&) const = default;
};

size_t qHash(const ApiFileEntry& v, size_t seed = 0) noexcept;
size_t qHash(const ConnectionTestResult& v, size_t seed = 0) noexcept;
size_t qHash(const SshCommandResult& v, size_t seed = 0) noexcept;
size_t qHash(const ExtractResult& v, size_t seed = 0) noexcept;
size_t qHash(const TransferProgress& v, size_t seed = 0) noexcept;
size_t qHash(const TrustedHost& v, size_t seed = 0) noexcept;

// Byte counts as the app stores them: above 2^63 - 1 they stop there.
qint64 toSignedCount(quint64 count);

} // namespace quorvanth::bridge
