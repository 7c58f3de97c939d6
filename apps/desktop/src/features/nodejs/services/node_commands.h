#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// The shell command lines of the Node.js tools. Every text from the user or
// the server is quoted with shellQuote; a path that starts with "-" never
// reaches a tool as an option. Process ids, and the PM2 process words of
// pm2Process, are checked by the caller.
namespace nodeCommands {

inline constexpr const char* kNodeVersion = "node --version 2>/dev/null || echo \"\"";
inline constexpr const char* kNpmVersion = "npm --version 2>/dev/null || echo \"\"";
inline constexpr const char* kPm2Version = "pm2 --version 2>/dev/null || echo \"\"";
inline constexpr const char* kWhichNode = "which node 2>/dev/null || echo \"\"";
inline constexpr const char* kPm2List = "pm2 jlist 2>/dev/null || echo \"[]\"";
inline constexpr const char* kPsList = "ps aux | grep -E \"[n]ode|[n]pm\" | grep -v \"pm2\" | grep -v grep";
inline constexpr int kLogLines = 100;

// The word that names one process to PM2: its id when the listing gave one
// (digits only), else its name. PM2 reads no process after "--", so the word
// stands alone: none for a name PM2 would take for an option.
std::optional<QString> pm2Process(const std::optional<QString>& pm2Id, const QString& pm2Name);
bool isPm2Id(const QString& text);

QString stop(qint64 pid, const std::optional<QString>& pm2Process);
QString restart(const QString& pm2Process);
QString logs(qint64 pid, const std::optional<QString>& pm2Process);
// The process name PM2 gets when none is given: the file name without
// ".js" and ".mjs".
QString extractScriptName(const QString& scriptPath);
QString startPm2(const QString& scriptPath, const QString& name,
                 const std::optional<QString>& workingDirectory, const QStringList& args);
QString startNohup(const QString& scriptOrCommand, const std::optional<QString>& workingDirectory,
                   const std::optional<QString>& logFile);
QString startNpmScript(const QString& workingDirectory, const QString& script,
                       const std::optional<QString>& logFile);

} // namespace nodeCommands
} // namespace quorvanth
