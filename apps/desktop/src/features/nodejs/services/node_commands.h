#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// The shell command lines of the Node.js tools. Every text from the user or
// the server is quoted with shellQuote; a name or path that starts with "-"
// never reaches a tool as an option. Process ids are checked by the caller.
namespace nodeCommands {

inline constexpr const char* kNodeVersion = "node --version 2>/dev/null || echo \"\"";
inline constexpr const char* kNpmVersion = "npm --version 2>/dev/null || echo \"\"";
inline constexpr const char* kPm2Version = "pm2 --version 2>/dev/null || echo \"\"";
inline constexpr const char* kWhichNode = "which node 2>/dev/null || echo \"\"";
inline constexpr const char* kPm2List = "pm2 jlist 2>/dev/null || echo \"[]\"";
inline constexpr const char* kPsList = "ps aux | grep -E \"[n]ode|[n]pm\" | grep -v \"pm2\" | grep -v grep";
inline constexpr int kLogLines = 100;

QString stop(qint64 pid, const std::optional<QString>& pm2Name);
QString restart(const QString& pm2Name);
QString logs(qint64 pid, const std::optional<QString>& pm2Name);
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
