#pragma once

#include "features/nodejs/models/node_models.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace quorvanth {

// Readers of what the Node.js, npm, PM2 and ps commands print. Unreadable
// output never fails: it gives nothing and a warning.
namespace nodeOutput {

// Trimmed, with every "\n" and "\r" removed.
QString cleanVersion(const QString& text);

// Bounds on what is read from a server: larger or deeper JSON gives nothing.
inline constexpr std::size_t kMaxJsonBytes = 32u * 1024 * 1024;
inline constexpr int kMaxJsonDepth = 64;

// The JSON array (or the single object) within text that may have lines
// printed before or after it. Time linear in the text's size.
std::vector<nlohmann::json> parseJsonArray(const QString& text);

ProcessStatus parsePm2Status(const std::optional<QString>& status);

// Seconds since PM2 started the process by this computer's clock; a start
// in the future (clocks apart) reads as 0.
std::optional<qint64> calculateUptime(std::optional<qint64> pmUptimeMs, qint64 nowMs);

// All entries, or none at all when any element is unreadable.
QList<ProcessInfo> parsePm2JsonList(const QString& text, qint64 nowMs);

// One entry per readable `ps aux` line.
QList<ProcessInfo> parsePsOutput(const QString& text);

// What a failed command said, for a person: PM2's error lines without their
// colours and "[PM2][ERROR]" tag, else standard error, else standard output,
// else its exit status.
QString failureMessage(const QString& stdoutText, const QString& stderrText, int exitCode);

} // namespace nodeOutput
} // namespace quorvanth
