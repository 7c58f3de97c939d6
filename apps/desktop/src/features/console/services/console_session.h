#pragma once

#include "features/console/models/console_line.h"
#include "shared/services/trust_gate.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

// The state of one SSH console: output lines, history, the tracked working
// directory and the run in flight. Every command is one engine call on the
// server's pooled session; a run writes its answer only while it is still
// the latest run and the console still exists. Views render the state and
// forward the user's actions here. UI thread only.
class ConsoleSession : public QObject
{
    Q_OBJECT
public:
    ConsoleSession(ConsoleParams params, std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                   QObject* parent = nullptr);
    // Ends the command in flight on the server.
    ~ConsoleSession() override;

    const ConsoleParams& params() const { return m_params; }
    const QList<ConsoleLine>& output() const { return m_output; }
    const QStringList& history() const { return m_history; }
    int historyPosition() const { return m_historyPosition; }
    bool isExecuting() const { return m_executing; }
    const QString& currentDirectory() const { return m_currentDirectory; }
    int runId() const { return m_runId; }
    const QString& input() const { return m_input; }

    // The input as the user edits it; views keep it in step.
    void setInput(const QString& text);

    // Writes the banner and help lines once for the console's life.
    void writeBanner(const QString& banner, const QString& help);

    // Runs the trimmed input, emptied first; blanks do nothing.
    QCoro::Task<void> submit();
    // Runs one command; completes when its run has ended (or was dropped).
    QCoro::Task<void> executeCommand(QString command);
    // Ctrl+C: while a command runs, stops it on the server and drops its
    // answer; otherwise echoes the typed input with "^C" and empties it.
    void interrupt(const QString& stoppedNotice);
    // The console is closing: the command in flight ends on the server and
    // its answer is dropped, without a line written.
    void abandon();

    void historyPrevious();
    void historyNext();

    void clearOutput();
    // Every line's text joined with "\n", for the clipboard.
    QString outputText() const;

    void addOutput(const QString& text, ConsoleLineType type);

Q_SIGNALS:
    void lineAdded(int index);
    void outputCleared();
    // Executing flag, directory, history position or input changed.
    void stateChanged();
    // The input was set by the console (history, interrupt, submit).
    void inputReplaced(const QString& text);

private:
    void replaceInput(const QString& text);
    void stopRunningCommand();
    QString commandIdFor(int runId) const;

    ConsoleParams m_params;
    std::shared_ptr<bridge::EngineLibApi> m_engine;
    TrustPrompt m_prompt;
    QList<ConsoleLine> m_output;
    QStringList m_history;
    int m_historyPosition = -1;
    bool m_executing = false;
    QString m_currentDirectory;
    int m_runId = 0;
    QString m_input;
    bool m_bannerWritten = false;
    // Unique per console: names its commands in the engine and marks the
    // directory line, which no command's output can know beforehand.
    QString m_token;
    std::optional<int> m_runningCommand;
};

} // namespace quorvanth
