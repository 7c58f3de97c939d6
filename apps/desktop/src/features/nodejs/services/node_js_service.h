#pragma once

#include "features/nodejs/models/node_models.h"
#include "features/nodejs/services/server_command_queue.h"

#include "bridge_generated/engine_lib_api.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QStringList>

#include <chrono>

#include <memory>
#include <stdexcept>
#include <vector>

namespace quorvanth {

class Clock;
class TimerSource;

// A process action the server refused or that failed on it; the text says
// what the server answered.
class NodeJsActionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An action that cannot apply to the process: "Unsupported operation: ...".
class UnsupportedOperationError : public std::runtime_error
{
public:
    explicit UnsupportedOperationError(const QString& message);
};

// Talks to a server about its Node.js processes. Holds no connection: every
// command goes through the engine with the credentials given, on the
// server's pooled SSH session. Any number of calls may run; their commands
// to one server are sent one at a time, so they share that one session.
class NodeJsService
{
public:
    // A command that has not ended this long after it was sent is stopped on
    // the server and fails, so a hung tool never holds the server's queue.
    static constexpr std::chrono::milliseconds kCommandDeadline{30000};

    // Lets the owner of some calls end them: their commands not yet sent are
    // never sent, the one running is stopped on the server, and the calls
    // fail. For work nobody waits for any more (a closed dashboard's).
    class Stop
    {
    public:
        void stop();
        bool isStopped() const { return m_stopped; }

    private:
        friend class NodeJsService;
        bool m_stopped = false;
        std::shared_ptr<bridge::EngineLibApi> m_engine;
        // The engine's id of the command running now, if any.
        QString m_running;
    };

    // `timers` null: Qt timers.
    NodeJsService(std::shared_ptr<bridge::EngineLibApi> engine, std::shared_ptr<const Clock> clock,
                  std::shared_ptr<TimerSource> timers = nullptr);

    // Never fails: a failure to run the probes is an unsuccessful result.
    QCoro::Task<NodeCapabilities> detectCapabilities(bridge::ConnectionArgs server,
                                                     std::shared_ptr<Stop> stop = nullptr);
    // PM2's entries first, then the other node and npm processes.
    QCoro::Task<QList<ProcessInfo>> listProcesses(bridge::ConnectionArgs server,
                                                  std::shared_ptr<Stop> stop = nullptr);

    // The actions fail with NodeJsActionError when the server reports a
    // failure, and pass engine failures on unchanged. A PM2 process is
    // addressed by its PM2 id when the listing gave one, else by its name.
    QCoro::Task<void> stopProcess(qint64 pid, std::optional<QString> pm2Name, bridge::ConnectionArgs server,
                                  std::optional<QString> pm2Id = std::nullopt);
    QCoro::Task<void> restartProcess(qint64 pid, std::optional<QString> pm2Name,
                                     bridge::ConnectionArgs server,
                                     std::optional<QString> pm2Id = std::nullopt);
    QCoro::Task<QList<LogEntry>> getProcessLogs(qint64 pid, std::optional<QString> pm2Name,
                                                bridge::ConnectionArgs server,
                                                std::optional<QString> pm2Id = std::nullopt,
                                                std::shared_ptr<Stop> stop = nullptr);
    QCoro::Task<void> startProcess(QString scriptPath, std::optional<QString> pm2Name,
                                   std::optional<QString> workingDirectory, QStringList args,
                                   bridge::ConnectionArgs server);
    QCoro::Task<std::optional<qint64>> startProcessNohup(QString scriptOrCommand,
                                                         std::optional<QString> workingDirectory,
                                                         std::optional<QString> logFile,
                                                         bridge::ConnectionArgs server);
    QCoro::Task<std::optional<qint64>> startNpmScript(QString workingDirectory, QString script,
                                                      std::optional<QString> logFile,
                                                      bridge::ConnectionArgs server);

    QList<LogEntry> parseLogOutput(const QString& output, const std::optional<QString>& appName,
                                   qint64 pid) const;

private:
    QCoro::Task<bridge::SshCommandResult> executeCommand(QString command, bridge::ConnectionArgs server,
                                                         std::shared_ptr<Stop> stop = nullptr);
    // Runs an action's command; a non-zero status is a NodeJsActionError.
    QCoro::Task<bridge::SshCommandResult> runAction(QString what, QString command,
                                                    bridge::ConnectionArgs server);
    std::shared_ptr<bridge::EngineLibApi> m_engine;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<TimerSource> m_timers;
    ServerCommandQueue m_queue;
    // Makes the engine's command ids unique within this service.
    QString m_idPrefix;
    quint64 m_nextCommand = 0;
};

} // namespace quorvanth
