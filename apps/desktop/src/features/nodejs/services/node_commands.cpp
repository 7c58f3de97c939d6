#include "features/nodejs/services/node_commands.h"

#include "core/utils/shell_quote.h"

namespace quorvanth::nodeCommands {

namespace {

// A relative path that starts with "-" keeps its meaning behind "./" and can
// no longer be read as an option.
QString pathArgument(const QString& path)
{
    return shellQuote(path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path);
}

QString directoryPrefix(const std::optional<QString>& directory)
{
    return directory ? QStringLiteral("cd -- ") + shellQuote(*directory) + QStringLiteral(" && ") : QString();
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

QString stop(qint64 pid, const std::optional<QString>& pm2Name)
{
    if (pm2Name)
        return QStringLiteral("pm2 stop -- ") + shellQuote(*pm2Name);
    return QStringLiteral("kill ") + QString::number(pid);
}

QString restart(const QString& pm2Name)
{
    return QStringLiteral("pm2 restart -- ") + shellQuote(pm2Name);
}

QString logs(qint64 pid, const std::optional<QString>& pm2Name)
{
    const QString count = QString::number(kLogLines);
    if (pm2Name)
        return QStringLiteral("pm2 logs --lines ") + count + QStringLiteral(" --nostream -- ") +
               shellQuote(*pm2Name) + QStringLiteral(" 2>&1");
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
    for (const QString& a : args)
        quoted << shellQuote(a);
    // "--name=" keeps a name that starts with "-" the option's value.
    QString line = QStringLiteral("pm2 start ") + pathArgument(scriptPath) + QStringLiteral(" --name=") +
                   shellQuote(name);
    if (workingDirectory)
        line += QStringLiteral(" --cwd=") + shellQuote(*workingDirectory);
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
