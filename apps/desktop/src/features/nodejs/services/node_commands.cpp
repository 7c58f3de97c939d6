#include "features/nodejs/services/node_commands.h"

#include "core/utils/shell_quote.h"

#include <algorithm>

namespace quorvanth::nodeCommands {

namespace {

QString pathArgument(const QString& path)
{
    return shellQuotePath(path);
}

QString directoryPrefix(const std::optional<QString>& directory)
{
    return directory ? quorvanth::directoryPrefix(*directory) : QString();
}

// Starts the job in the background of this shell (not of a subshell, so $!
// is the job itself), and reports a job that ended within a second as a
// failure with its status instead of a process id.
QString inBackground(const QString& job)
{
    return QStringLiteral("{ ") + job +
           QStringLiteral(
               " & pid=$!; sleep 1; if kill -0 \"$pid\" 2>/dev/null; then echo \"$pid\"; else wait \"$pid\"; "
               "echo \"The process ended at once with status $?\" >&2; exit 1; fi; }");
}

} // namespace

bool isPm2Id(const QString& text)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<QString> pm2Process(const std::optional<QString>& pm2Id, const QString& pm2Name)
{
    if (pm2Id && isPm2Id(*pm2Id))
        return *pm2Id;
    if (pm2Name.isEmpty() || pm2Name.startsWith(QLatin1Char('-')))
        return std::nullopt;
    return pm2Name;
}

QString stop(qint64 pid, const std::optional<QString>& pm2Process)
{
    if (pm2Process)
        return QStringLiteral("pm2 stop ") + shellQuote(*pm2Process);
    return QStringLiteral("kill ") + QString::number(pid);
}

QString restart(const QString& pm2Process)
{
    return QStringLiteral("pm2 restart ") + shellQuote(pm2Process);
}

QString logs(qint64 pid, const std::optional<QString>& pm2Process)
{
    const QString count = QString::number(kLogLines);
    if (pm2Process)
        return QStringLiteral("pm2 logs ") + shellQuote(*pm2Process) + QStringLiteral(" --lines ") + count +
               QStringLiteral(" --nostream 2>&1");
    const QString p = QString::number(pid);
    return QStringLiteral("if [ -f /proc/%1/fd/1 ]; then\n"
                          "  tail -n %2 /proc/%1/fd/1 2>/dev/null || echo \"\"\n"
                          "else\n"
                          "  echo \"No logs available for PID %1\"\n"
                          "fi")
        .arg(p, count);
}

QString extractScriptName(const QString& scriptPath)
{
    QString name = scriptPath.mid(scriptPath.lastIndexOf(QLatin1Char('/')) + 1);
    name.remove(QStringLiteral(".js"));
    name.remove(QStringLiteral(".mjs"));
    return name;
}

QString startPm2(const QString& scriptPath, const QString& name,
                 const std::optional<QString>& workingDirectory, const QStringList& args)
{
    QStringList quoted;
    // PM2 runs a script path that holds a blank with `bash -c <path>`: such
    // a path goes to node as its first argument instead, never to a shell.
    const bool throughNode = scriptPath.contains(QLatin1Char(' '));
    if (throughNode)
        quoted << pathArgument(scriptPath);
    for (const QString& a : args)
        quoted << shellQuote(a);
    // "--name=" keeps a name that starts with "-" the option's value.
    QString line = QStringLiteral("pm2 start ") +
                   (throughNode ? QStringLiteral("node") : pathArgument(scriptPath)) +
                   QStringLiteral(" --name=") + shellQuote(name);
    if (workingDirectory)
        line += QStringLiteral(" --cwd=") + shellQuote(*workingDirectory);
    // PM2 takes a final "--" with nothing after it for no script at all.
    if (quoted.isEmpty())
        return line;
    return line + QStringLiteral(" -- ") + quoted.join(QLatin1Char(' '));
}

QString startNohup(const QString& scriptOrCommand, const std::optional<QString>& workingDirectory,
                   const std::optional<QString>& logFile)
{
    // Only the console's own "npm start" runs as a command; any other text
    // is a script path handed to node.
    const QString program = scriptOrCommand == QLatin1String("npm start")
                                ? QStringLiteral("npm start")
                                : QStringLiteral("node ") + pathArgument(scriptOrCommand);
    return directoryPrefix(workingDirectory) +
           inBackground(QStringLiteral("nohup ") + program + QStringLiteral(" > ") +
                        shellQuote(logFile.value_or(QStringLiteral("nohup.out"))) + QStringLiteral(" 2>&1"));
}

QString startNpmScript(const QString& workingDirectory, const QString& script,
                       const std::optional<QString>& logFile)
{
    return directoryPrefix(workingDirectory) +
           inBackground(QStringLiteral("nohup npm run ") + shellQuote(script) + QStringLiteral(" > ") +
                        shellQuote(logFile.value_or(QStringLiteral("npm.log"))) + QStringLiteral(" 2>&1"));
}

} // namespace quorvanth::nodeCommands
