/*
 * Runs shell commands on a server through the engine to detect, list, start, stop and restart
 * Node.js processes and to read their logs. Public calls build a command line with nodeCommands
 * and end up in executeCommand, which waits for the server's turn in the shared queue, arms a
 * deadline and awaits the engine. Actions go through runAction, which turns a non-zero exit status
 * into an exception; probes, listings and logs call executeCommand directly and read the output
 * whatever the status. nodeOutput parses what comes back. Failures are logged here and thrown on,
 * except in detectCapabilities, which reports them in its result.
 */
#include "features/nodejs/services/node_js_service.h"

#include "bridge_generated/api_error.h"
#include "core/errors/exception_text.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/services/node_output.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace quorvanth {

namespace {

// The engine's own session pool key: one pooled session per protocol, host
// (ASCII letters in either case), port, user and secrets; commands for the
// same one wait for each other, others do not.
QString queueKey(const bridge::ConnectionArgs& server)
{
    // Only A to Z are lowered, by adding 32, so "Example.COM" and "example.com" share a queue
    // while letters outside ASCII stay as they are.
    QString host = server.host;
    for (QChar& c : host) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    // The secrets enter the key only as a digest, so the queue never holds them as text, yet a
    // different password still gives a different key.
    QCryptographicHash secret(QCryptographicHash::Sha256);
    for (const std::optional<QString>& field :
         {std::optional<QString>(server.password), server.keyPath, server.keyPassphrase}) {
        // The sign keeps an absent field apart from an empty one, and the length keeps neighbours
        // from running together: "ab" is hashed as "3:+ab", an empty text as "1:+", an absent one
        // as "1:-".
        const QByteArray bytes = field ? QByteArray("+") + field->toUtf8() : QByteArray("-");
        secret.addData(QByteArray::number(bytes.size()) + ':' + bytes);
    }
    // A NUL between the parts stops them from merging: host "a1" with port 2 and host "a" with
    // port 12 would otherwise give the same text.
    return QStringList{server.protocol.toLower(), host, QString::number(server.port), server.username,
                       QString::fromLatin1(secret.result().toHex())}
        .join(QChar(0));
}

// The word PM2 gets for the process; a name it would read as an option is
// refused before anything is sent.
QString pm2ProcessOrThrow(const std::optional<QString>& pm2Id, const QString& pm2Name)
{
    // The PM2 id wins when there is one. The result is empty only when the name has to serve and
    // PM2 would take it for an option.
    const std::optional<QString> word = nodeCommands::pm2Process(pm2Id, pm2Name);
    if (word)
        return *word;
    const NodeJsActionError error(
        QStringLiteral(
            "PM2 would read the process name \"%1\" as an option; rename the process on the server")
            .arg(pm2Name)
            .toStdString());
    qCCritical(qvNodeJs).noquote() << QString::fromUtf8(error.what());
    throw error;
}

// Turns the blank line that a probe prints for a missing tool into "no value", so callers test
// has_value() instead of comparing texts.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

// The text is stored as UTF-8 bytes, so readers of what() must decode it with QString::fromUtf8,
// as restartProcess does for its log line.
UnsupportedOperationError::UnsupportedOperationError(const QString& message)
    : std::runtime_error((QStringLiteral("Unsupported operation: ") + message).toStdString())
{
}

// Works on two fronts. The flag ends commands still waiting for their turn, since executeCommand
// checks it before sending; the stored id lets the engine cancel the one already sent. The flag is
// never reset, so a used Stop also refuses every later command given to it.
void NodeJsService::Stop::stop()
{
    m_stopped = true;
    if (m_running.isEmpty() || !m_engine)
        return;
    try {
        m_engine->cancelSshCommand(m_running);
    } catch (const std::exception&) {
        // An engine that cannot stop it: its answer is dropped with the call.
    }
}

// A null timer source is replaced here, so executeCommand can arm its deadline without a check.
// The random UUID in the prefix keeps command ids of two services on one engine apart, because
// each service counts from 1.
NodeJsService::NodeJsService(std::shared_ptr<bridge::EngineLibApi> engine, std::shared_ptr<const Clock> clock,
                             std::shared_ptr<TimerSource> timers)
    : m_engine(std::move(engine)), m_clock(std::move(clock)),
      m_timers(timers ? std::move(timers) : std::make_shared<SystemTimerSource>()),
      m_idPrefix(QStringLiteral("nodejs-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                 QLatin1Char('-'))
{
}

// The one place where commands reach the engine. Arguments are taken by value because the
// coroutine outlives the statement that called it, and a reference could dangle after the first
// suspension.
QCoro::Task<bridge::SshCommandResult>
NodeJsService::executeCommand(QString command, bridge::ConnectionArgs server, std::shared_ptr<Stop> stop)
{
    // Declared first and therefore destroyed last: the timer is gone and the Stop's id is cleared
    // before this turn ends. Otherwise the clean-up could wipe the id that the next command has
    // just written into the same Stop.
    ServerCommandQueue::Turn turn(m_queue, queueKey(server));
    co_await turn.ready();
    // Checked after the wait, not before it: stop() may be called while the command is queued,
    // when there is no engine id yet to cancel.
    if (stop && stop->m_stopped)
        throw bridge::ApiError(QStringLiteral("CANCELLED"),
                               QStringLiteral("The command was stopped before it was sent"));
    const QString id = m_idPrefix + QString::number(++m_nextCommand);
    // The timer callback and the Stop get their own share of the engine, so neither has to reach
    // through this service.
    const std::shared_ptr<bridge::EngineLibApi> engine = m_engine;
    const auto timedOut = std::make_shared<bool>(false);
    // The flag is set before the cancel, so the code that handles the resulting CANCELLED error
    // already sees that the deadline caused it. The time spent waiting in the queue does not
    // count, as the timer starts only after the turn has come.
    std::function<void()> onDeadline = [engine, id, timedOut] {
        *timedOut = true;
        // If the cancel itself fails, nothing is thrown into the timer; the call then goes on
        // waiting for whatever the engine answers.
        try {
            engine->cancelSshCommand(id);
        } catch (const std::exception&) {
        }
    };
    // Ends with this call: a command that answered in time leaves no timer.
    const std::unique_ptr<TimerHandle> deadline =
        m_timers->singleShot(kCommandDeadline, std::move(onDeadline));
    // Clears the id on every way out, by result or by exception, so a later stop() does not try to
    // cancel a command that has already ended.
    struct Running
    {
        std::shared_ptr<Stop> stop;
        ~Running()
        {
            if (stop)
                stop->m_running.clear();
        }
    };
    const Running running{stop};
    // A Stop remembers one id. That is enough while the calls sharing it go to the same server
    // with the same credentials, because the queue runs those one at a time.
    if (stop) {
        stop->m_engine = engine;
        stop->m_running = id;
    }
    try {
        QCoro::Task<bridge::SshCommandResult> call =
            engine->executeSshCommandCancellable(std::move(server), std::move(command), id);
        bridge::SshCommandResult result = co_await std::move(call);
        co_return result;
    } catch (const bridge::ApiError& e) {
        // Only a cancel that follows the deadline becomes the timeout error below. A CANCELLED
        // caused by a Stop, or any other engine error, passes on unchanged. A result that still
        // arrives after the deadline is returned as a normal result.
        if (!*timedOut || e.code() != QLatin1String("CANCELLED"))
            throw;
    }
    // Derived from the constant so the text follows it: 30000 ms gives "30 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kCommandDeadline).count();
    throw NodeJsActionError(
        QStringLiteral("The command did not end within %1 s and was stopped").arg(seconds).toStdString());
}

QCoro::Task<NodeCapabilities> NodeJsService::detectCapabilities(bridge::ConnectionArgs server,
                                                                std::shared_ptr<Stop> stop)
{
    qCInfo(qvNodeJs).noquote()
        << QStringLiteral("Detecting Node.js capabilities on %1:%2").arg(server.host).arg(server.port);
    // All four queued at once (they run one after the other on the server's
    // session); each is awaited, so none is left running unseen.
    std::vector<QCoro::Task<bridge::SshCommandResult>> probes;
    // The order here fixes the positions read below: 0 is node, 1 npm, 2 PM2 and 3 the path of
    // node. A new probe belongs at the end, or the indexes must move with it.
    for (const char* command : {nodeCommands::kNodeVersion, nodeCommands::kNpmVersion,
                                nodeCommands::kPm2Version, nodeCommands::kWhichNode})
        probes.push_back(executeCommand(QString::fromLatin1(command), server, stop));
    QStringList outputs;
    std::exception_ptr firstFailure;
    for (auto& probe : probes) {
        try {
            const bridge::SshCommandResult result = co_await std::move(probe);
            outputs << result.stdout;
        } catch (...) {
            // The loop goes on after a failure so that the remaining probes are awaited too; only
            // the first error is kept for the report.
            if (!firstFailure)
                firstFailure = std::current_exception();
            // An empty placeholder keeps one output per probe, so the positions stay aligned.
            outputs << QString();
        }
    }
    // One failed probe makes the whole detection unsuccessful, and the answers of the others are
    // dropped. A tool that is not installed is no failure: its command prints an empty line, and
    // its version just stays unset.
    if (firstFailure) {
        const QString text = exceptionText(firstFailure);
        qCCritical(qvNodeJs).nospace().noquote()
            << QStringLiteral("Node.js detection failed") << ": " << text;
        NodeCapabilities failed;
        failed.errorMessage = text;
        co_return failed;
    }
    NodeCapabilities caps;
    caps.nodeVersion = nonEmpty(nodeOutput::cleanVersion(outputs.at(0)));
    caps.npmVersion = nonEmpty(nodeOutput::cleanVersion(outputs.at(1)));
    caps.pm2Version = nonEmpty(nodeOutput::cleanVersion(outputs.at(2)));
    caps.nodePath = nonEmpty(outputs.at(3).trimmed());
    caps.pm2Available = caps.pm2Version.has_value();
    caps.detectionSuccessful = true;
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Capabilities detected: Node=%1, npm=%2, PM2=%3")
                                      .arg(caps.nodeVersion.value_or(QString()),
                                           caps.npmVersion.value_or(QString()),
                                           caps.pm2Version.value_or(QString()));
    co_return caps;
}

QCoro::Task<QList<ProcessInfo>> NodeJsService::listProcesses(bridge::ConnectionArgs server,
                                                             std::shared_ptr<Stop> stop)
{
    qCInfo(qvNodeJs).noquote()
        << QStringLiteral("Listing Node.js processes on %1:%2").arg(server.host).arg(server.port);
    try {
        QCoro::Task<bridge::SshCommandResult> pm2Listing =
            executeCommand(QString::fromLatin1(nodeCommands::kPm2List), server, stop);
        const bridge::SshCommandResult pm2 = co_await std::move(pm2Listing);
        // Taken right after PM2 has answered, so the wait for the ps command does not inflate the
        // uptimes. Microseconds become milliseconds, the unit the uptime calculation works in.
        const qint64 nowMs = m_clock->nowMicros() / 1000;
        QCoro::Task<bridge::SshCommandResult> psListing =
            executeCommand(QString::fromLatin1(nodeCommands::kPsList), server, stop);
        // The exit status is not checked: the last grep ends with 1 when no line is left, which
        // only means that there are no such processes.
        const bridge::SshCommandResult ps = co_await std::move(psListing);
        // A server may answer with megabytes: they are read on a worker, so
        // the window never waits for them.
        std::function<QList<ProcessInfo>()> parse = [pm2Text = pm2.stdout, psText = ps.stdout, nowMs] {
            // A process PM2 reports is normally in the ps output as well. Its pid goes into the
            // set, and the ps row with the same pid is skipped: with 812 in both, one entry is
            // left, and it is PM2's, which carries the name, id and restart count.
            QList<ProcessInfo> all = nodeOutput::parsePm2JsonList(pm2Text, nowMs);
            QSet<qint64> managed;
            for (const ProcessInfo& p : all)
                managed.insert(p.pid);
            for (const ProcessInfo& p : nodeOutput::parsePsOutput(psText)) {
                if (!managed.contains(p.pid))
                    all.append(p);
            }
            return all;
        };
        // The task owns copies of both texts and the time and uses no member of the service, so it
        // shares no state with the calling thread.
        QFuture<QList<ProcessInfo>> parsing = QtConcurrent::run(std::move(parse));
        QList<ProcessInfo> out = co_await parsing;
        qCInfo(qvNodeJs).noquote() << QStringLiteral("Found %1 Node.js processes").arg(out.size());
        co_return out;
    } catch (const std::exception& e) {
        qCCritical(qvNodeJs).nospace().noquote()
            << QStringLiteral("Failed to list Node.js processes") << ": " << e.what();
        throw;
    }
}

// Two kinds of failure leave here: exceptions from executeCommand, rethrown as they are, and a
// command that ran but ended with a non-zero status, thrown as NodeJsActionError. A caller that
// gets a result can rely on status 0.
QCoro::Task<bridge::SshCommandResult> NodeJsService::runAction(QString what, QString command,
                                                               bridge::ConnectionArgs server)
{
    bridge::SshCommandResult result;
    try {
        result = co_await executeCommand(std::move(command), std::move(server));
    } catch (const std::exception& e) {
        qCCritical(qvNodeJs).nospace().noquote() << what + QStringLiteral(" failed") << ": " << e.what();
        throw;
    }
    if (result.exitCode != 0) {
        // What the tool said, else its status: never a failure as success.
        const NodeJsActionError error(
            nodeOutput::failureMessage(result.stdout, result.stderr, result.exitCode).toStdString());
        qCCritical(qvNodeJs).noquote()
            << what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
        throw error;
    }
    co_return result;
}

QCoro::Task<void> NodeJsService::stopProcess(qint64 pid, std::optional<QString> pm2Name,
                                             bridge::ConnectionArgs server, std::optional<QString> pm2Id)
{
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Stopping process: PID=%1, PM2=%2")
                                      .arg(pid)
                                      .arg(pm2Name.value_or(QStringLiteral("null")));
    if (!pm2Name && pid <= 0) {
        // kill 0 or a negative id would signal whole process groups.
        const NodeJsActionError error(
            QStringLiteral("Refusing to stop process id %1").arg(pid).toStdString());
        qCCritical(qvNodeJs).noquote() << QString::fromUtf8(error.what());
        throw error;
    }
    // Stays empty for a process outside PM2, which leaves the pid as the only handle. With a PM2
    // name, a pid of 0 is accepted, since the PM2 word names the process.
    std::optional<QString> process;
    if (pm2Name)
        process = pm2ProcessOrThrow(pm2Id, *pm2Name);
    co_await runAction(QStringLiteral("Stop"), nodeCommands::stop(pid, process), std::move(server));
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Process stopped: PID=%1").arg(pid);
}

// The pid serves the log line only; PM2 finds the process by its id or name. Without a PM2 name
// the call fails before anything is sent.
QCoro::Task<void> NodeJsService::restartProcess(qint64 pid, std::optional<QString> pm2Name,
                                                bridge::ConnectionArgs server, std::optional<QString> pm2Id)
{
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Restarting process: PID=%1, PM2=%2")
                                      .arg(pid)
                                      .arg(pm2Name.value_or(QStringLiteral("null")));
    if (!pm2Name) {
        const UnsupportedOperationError error(QStringLiteral(
            "Restart is not supported for non-PM2 processes. Use PM2 for process management with "
            "restart capability."));
        qCCritical(qvNodeJs).noquote() << QString::fromUtf8(error.what());
        throw error;
    }
    const QString process = pm2ProcessOrThrow(pm2Id, *pm2Name);
    co_await runAction(QStringLiteral("Restart"), nodeCommands::restart(process), std::move(server));
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Process restarted: %1").arg(*pm2Name);
}

QCoro::Task<QList<LogEntry>> NodeJsService::getProcessLogs(qint64 pid, std::optional<QString> pm2Name,
                                                           bridge::ConnectionArgs server,
                                                           std::optional<QString> pm2Id,
                                                           std::shared_ptr<Stop> stop)
{
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Getting logs for process %1 (PM2: %2)")
                                      .arg(pid)
                                      .arg(pm2Name.value_or(QStringLiteral("null")));
    std::optional<QString> process;
    // Done outside the try block because pm2ProcessOrThrow logs its own refusal; inside, the same
    // error would be logged twice.
    if (pm2Name)
        process = pm2ProcessOrThrow(pm2Id, *pm2Name);
    try {
        QCoro::Task<bridge::SshCommandResult> fetching =
            executeCommand(nodeCommands::logs(pid, process), std::move(server), std::move(stop));
        const bridge::SshCommandResult result = co_await std::move(fetching);
        // The output is parsed whatever the exit status was, so a failing log command gives the
        // lines it printed, or an empty list, and no exception.
        co_return parseLogOutput(result.stdout, pm2Name, pid);
    } catch (const std::exception& e) {
        qCCritical(qvNodeJs).nospace().noquote() << QStringLiteral("Failed to get logs") << ": " << e.what();
        throw;
    }
}

QList<LogEntry> NodeJsService::parseLogOutput(const QString& output, const std::optional<QString>& appName,
                                              qint64 pid) const
{
    // Read once, so all lines of one fetch are given the same time.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMicros() / 1000);
    QList<LogEntry> out;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        // Drops blank lines, including the empty piece after the final newline: "a\n\nb\n" splits
        // into four pieces and gives two entries. The line itself is passed on untrimmed.
        if (!line.trimmed().isEmpty())
            out.append(LogEntry::fromRawLine(line, appName, pid, now));
    }
    return out;
}

QCoro::Task<void> NodeJsService::startProcess(QString scriptPath, std::optional<QString> pm2Name,
                                              std::optional<QString> workingDirectory, QStringList args,
                                              bridge::ConnectionArgs server)
{
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Starting process: %1 (PM2: true)").arg(scriptPath);
    // The name is settled here and not left to PM2, so the command and the log line below agree on
    // it.
    const QString name = pm2Name.value_or(nodeCommands::extractScriptName(scriptPath));
    co_await runAction(QStringLiteral("Start"),
                       nodeCommands::startPm2(scriptPath, name, workingDirectory, args), std::move(server));
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Process started under PM2: %1").arg(name);
}

QCoro::Task<std::optional<qint64>> NodeJsService::startProcessNohup(QString scriptOrCommand,
                                                                    std::optional<QString> workingDirectory,
                                                                    std::optional<QString> logFile,
                                                                    bridge::ConnectionArgs server)
{
    // Not the command itself: a typed command may set a secret for the process.
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Starting a process with nohup");
    const bridge::SshCommandResult result = co_await runAction(
        QStringLiteral("Start"), nodeCommands::startNohup(scriptOrCommand, workingDirectory, logFile),
        std::move(server));
    // The command is expected to print the new pid and nothing else: "4711\n" gives 4711. Any
    // other text gives no pid, yet the start still counts as done, because runAction has already
    // checked the status.
    bool ok = false;
    const qint64 pid = result.stdout.trimmed().toLongLong(&ok);
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Started process with nohup, PID: %1")
                                      .arg(ok ? QString::number(pid) : QStringLiteral("null"));
    co_return ok ? std::optional<qint64>(pid) : std::nullopt;
}

QCoro::Task<std::optional<qint64>> NodeJsService::startNpmScript(QString workingDirectory, QString script,
                                                                 std::optional<QString> logFile,
                                                                 bridge::ConnectionArgs server)
{
    qCInfo(qvNodeJs).noquote()
        << QStringLiteral("Starting npm script: %1 in %2").arg(script, workingDirectory);
    // npm would read a word such as "--version" as an option and not as a script, so it is refused
    // before anything is sent.
    if (script.startsWith(QLatin1Char('-'))) {
        const NodeJsActionError error(
            QStringLiteral("Invalid npm script name: %1").arg(script).toStdString());
        qCCritical(qvNodeJs).noquote() << QString::fromUtf8(error.what());
        throw error;
    }
    const bridge::SshCommandResult result = co_await runAction(
        QStringLiteral("Start"), nodeCommands::startNpmScript(workingDirectory, script, logFile),
        std::move(server));
    // As in startProcessNohup, an output that is not a plain number means "started, pid unknown"
    // and not a failure.
    bool ok = false;
    const qint64 pid = result.stdout.trimmed().toLongLong(&ok);
    qCInfo(qvNodeJs).noquote() << QStringLiteral("Started npm script, PID: %1")
                                      .arg(ok ? QString::number(pid) : QStringLiteral("null"));
    co_return ok ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace quorvanth
