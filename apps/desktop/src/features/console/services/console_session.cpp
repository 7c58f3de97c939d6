/*
 * Runs console commands through the engine one at a time and keeps the transcript, the input, the
 * history and the current directory. Each command is sent as a separate call, so the directory is
 * tracked here: it is put in front of the next command and updated from the marked output of a
 * successful cd. Every run gets a number from m_runId, and a result is used only while its number
 * is still the current one. Starting, interrupting or abandoning a run raises that number, which
 * makes late answers harmless to the newer state.
 */
#include "features/console/services/console_session.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "features/console/services/console_command.h"
#include "shared/models/server_connection_credentials.h"

#include "bridge_generated/engine_lib_api.h"

#include <QPointer>
#include <QUuid>

namespace quorvanth {

namespace {

// Trimmed at the end only, split at "\n"; nothing for blanks only.
QStringList outputLines(const QString& text)
{
    // Without this check, blank text would be split into one empty line. Blank lines at the start
    // or in the middle are kept: "a\n\nb\n" gives "a", "" and "b".
    if (text.trimmed().isEmpty())
        return {};
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end).split(QLatin1Char('\n'));
}

} // namespace

// The directory is read from m_params because the parameter itself has been moved from. The random
// token, 32 hex digits, serves twice: as the marker in the output of a directory change, and in
// the command ids, where it keeps sessions apart.
ConsoleSession::ConsoleSession(ConsoleParams params, std::shared_ptr<bridge::EngineLibApi> engine,
                               TrustPrompt prompt, QObject* parent)
    : QObject(parent), m_params(std::move(params)), m_engine(std::move(engine)), m_prompt(std::move(prompt)),
      m_currentDirectory(m_params.initialDirectory), m_token(QUuid::createUuid().toString(QUuid::Id128))
{
}

// Asks the engine to stop the command. The waiting coroutine then finds its guarded pointer null
// and leaves.
ConsoleSession::~ConsoleSession()
{
    stopRunningCommand();
}

// Stores the text without a signal, unlike replaceInput(), which also announces it.
void ConsoleSession::setInput(const QString& text)
{
    m_input = text;
}

void ConsoleSession::replaceInput(const QString& text)
{
    m_input = text;
    Q_EMIT inputReplaced(text);
}

// Written once per session; clearing the output does not bring it back.
void ConsoleSession::writeBanner(const QString& banner, const QString& help)
{
    if (m_bannerWritten)
        return;
    m_bannerWritten = true;
    addOutput(banner, ConsoleLineType::info);
    addOutput(help, ConsoleLineType::info);
    addOutput(QString(), ConsoleLineType::info);
}

void ConsoleSession::addOutput(const QString& text, ConsoleLineType type)
{
    m_output.append(ConsoleLine{text, type});
    Q_EMIT lineAdded(int(m_output.size() - 1));
}

void ConsoleSession::clearOutput()
{
    m_output.clear();
    Q_EMIT outputCleared();
}

QString ConsoleSession::outputText() const
{
    QStringList texts;
    texts.reserve(m_output.size());
    for (const ConsoleLine& line : m_output)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

// The third run of a session gets "console-", the token and "-3".
QString ConsoleSession::commandIdFor(int runId) const
{
    return QStringLiteral("console-") + m_token + QLatin1Char('-') + QString::number(runId);
}

// Only requests the stop and does not wait for it. Callers that live on must also raise m_runId,
// or the stopped run's result would still be shown.
void ConsoleSession::stopRunningCommand()
{
    if (!m_runningCommand || !m_engine)
        return;
    const QString id = commandIdFor(*m_runningCommand);
    // Forgotten before the call, so a run is cancelled at most once even if the engine throws.
    m_runningCommand.reset();
    try {
        m_engine->cancelSshCommand(id);
    } catch (const std::exception&) {
        // An engine that cannot stop it leaves the answer to be dropped.
    }
}

QCoro::Task<void> ConsoleSession::submit()
{
    const QString command = m_input.trimmed();
    replaceInput(QString());
    if (command.isEmpty())
        co_return;
    co_await executeCommand(command);
}

QCoro::Task<void> ConsoleSession::executeCommand(QString command)
{
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // Only direct repeats are dropped: "ls", "ls" is stored once, but "ls", "pwd", "ls" keeps
    // three entries.
    if (m_history.isEmpty() || m_history.last() != trimmed)
        m_history.append(trimmed);
    m_historyPosition = -1;
    addOutput(QStringLiteral("$ ") + trimmed, ConsoleLineType::command);

    // One command at a time: a newer run abandons the older one, which must
    // not run on unseen.
    stopRunningCommand();
    // If run 1 is still waiting when run 2 starts, m_runId becomes 2. Run 1 later compares 1 with
    // 2 and returns, leaving m_executing to run 2.
    const int run = ++m_runId;
    m_executing = true;
    m_runningCommand = run;
    Q_EMIT stateChanged();

    const ConsoleCommand sent = buildConsoleCommand(m_currentDirectory, trimmed, m_token);
    const bridge::ConnectionArgs server = connectionArgsOf(m_params.server);
    const QString commandId = commandIdFor(run);
    const std::shared_ptr<bridge::EngineLibApi> engine = m_engine;
    // Captures values and the shared engine but not the session, so the call does not need the
    // session to stay alive.
    std::function<QCoro::Task<bridge::SshCommandResult>()> action =
        [engine, server, line = sent.line, commandId]() -> QCoro::Task<bridge::SshCommandResult> {
        return engine->executeSshCommandCancellable(server, line, commandId);
    };
    QPointer<ConsoleSession> self(this);
    std::optional<bridge::SshCommandResult> result;
    std::exception_ptr failure;
    try {
        result = co_await runWithTrustPrompt<bridge::SshCommandResult>(QPointer<QObject>(this), m_prompt,
                                                                       std::move(action));
    } catch (...) {
        // Kept for later, because the check below must come before any use of the session, after a
        // failure too.
        failure = std::current_exception();
    }
    // A gone console or a newer run: nothing of this run may be touched.
    if (!self || m_runId != run)
        co_return;
    m_runningCommand.reset();

    if (failure) {
        addOutput(consoleErrorLine(exceptionText(failure)), ConsoleLineType::error);
    } else {
        QString shown = result->stdout;
        if (sent.changesDirectory) {
            const MarkedOutput marked = splitMarkedOutput(shown, m_token);
            shown = marked.shown;
            // For "cd logs" in /srv the output ends with the marker line and "/srv/logs", which
            // becomes the new directory. A failed cd prints no marker, so the directory stays.
            if (result->exitCode == 0 && marked.directory)
                m_currentDirectory = *marked.directory;
        }
        for (const QString& line : outputLines(shown))
            addOutput(line, ConsoleLineType::stdoutText);
        for (const QString& line : outputLines(result->stderr))
            addOutput(line, ConsoleLineType::stderrText);
        if (result->exitCode != 0)
            addOutput(QStringLiteral("Exit code: ") + QString::number(result->exitCode),
                      ConsoleLineType::error);
    }
    m_executing = false;
    Q_EMIT stateChanged();
}

// While a command runs, this abandons it and leaves the typed input alone. When idle, it echoes
// the input with ^C, as in "$ ls^C", and clears it.
void ConsoleSession::interrupt(const QString& stoppedNotice)
{
    if (m_executing) {
        stopRunningCommand();
        // Makes the interrupted run's late result count as outdated.
        ++m_runId;
        addOutput(QStringLiteral("^C"), ConsoleLineType::command);
        addOutput(stoppedNotice, ConsoleLineType::info);
        m_executing = false;
        Q_EMIT stateChanged();
        return;
    }
    addOutput(m_input.isEmpty() ? QStringLiteral("^C")
                                : QStringLiteral("$ ") + m_input + QStringLiteral("^C"),
              ConsoleLineType::command);
    m_historyPosition = -1;
    replaceInput(QString());
    Q_EMIT stateChanged();
}

// Drops the run silently, with no output line and no signal.
void ConsoleSession::abandon()
{
    stopRunningCommand();
    ++m_runId;
    m_executing = false;
}

// Position -1 means the history is not being browsed. With three entries, repeated calls go to 2,
// 1, 0 and then stay at 0.
void ConsoleSession::historyPrevious()
{
    if (m_history.isEmpty())
        return;
    if (m_historyPosition == -1)
        m_historyPosition = int(m_history.size() - 1);
    else if (m_historyPosition > 0)
        --m_historyPosition;
    replaceInput(m_history.at(m_historyPosition));
    Q_EMIT stateChanged();
}

void ConsoleSession::historyNext()
{
    if (m_historyPosition == -1)
        return;
    if (m_historyPosition < m_history.size() - 1) {
        ++m_historyPosition;
        replaceInput(m_history.at(m_historyPosition));
    } else {
        // Moving past the newest entry ends browsing with an empty input.
        m_historyPosition = -1;
        replaceInput(QString());
    }
    Q_EMIT stateChanged();
}

} // namespace quorvanth
