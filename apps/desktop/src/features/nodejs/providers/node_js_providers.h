#pragma once

#include "core/di/async_value.h"
#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/services/node_js_service.h"

#include "bridge_generated/engine_lib_api.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace quorvanth {

class TimerHandle;
class TimerSource;

// The arguments of the connected server when it is `serverId`; none when
// another server (or none) is connected.
using ConnectedArgsOf = std::function<std::optional<bridge::ConnectionArgs>(const QString& serverId)>;

// What every Node.js notifier works with: the service, the current
// connection (asked once per operation, never watched) and its server.
struct NodeJsContext
{
    std::shared_ptr<NodeJsService> service;
    ConnectedArgsOf connectedArgsOf;
    QString serverId;

    // The connected server's arguments, or none when another server (or
    // none) is connected: then nothing is sent.
    std::optional<bridge::ConnectionArgs> connectedArgs() const;
};

class NodeCapabilitiesNotifier : public StateNotifier<AsyncValue<NodeCapabilities>>
{
    Q_OBJECT
public:
    explicit NodeCapabilitiesNotifier(NodeJsContext context, QObject* parent = nullptr);
    // Probes not yet answered are stopped: nobody reads them any more.
    ~NodeCapabilitiesNotifier() override;
    // Back to loading, then the new detection.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> load();
    NodeJsContext m_context;
    std::shared_ptr<NodeJsService::Stop> m_stop = std::make_shared<NodeJsService::Stop>();
};

class RunningProcessesNotifier : public StateNotifier<AsyncValue<QList<ProcessInfo>>>
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRefreshInterval{5000};

    RunningProcessesNotifier(NodeJsContext context, std::shared_ptr<TimerSource> timers,
                             QObject* parent = nullptr);
    // The ticks end, and a listing under way or waiting its turn is stopped:
    // nothing is sent for a list nobody watches.
    ~RunningProcessesNotifier() override;

    // The periodic fetch: no loading on the way; a failure keeps the list.
    // A tick while a listing of this server still runs starts none, so a
    // slow server never gathers a backlog of listings.
    QCoro::Task<void> refresh();
    // Loading, then the new list; a failure reaches the caller and leaves
    // the value at loading.
    QCoro::Task<void> forceRefresh();
    // As after a process action: the timer starts again and the list is
    // fetched anew, the old one shown meanwhile.
    void rebuild();

private:
    QCoro::Task<void> firstFetch();
    QCoro::Task<QList<ProcessInfo>> fetch();

    NodeJsContext m_context;
    std::shared_ptr<TimerSource> m_timers;
    std::unique_ptr<TimerHandle> m_timer;
    // Listings under way; shared, so one that ends after this notifier still counts down.
    std::shared_ptr<int> m_listingsInFlight = std::make_shared<int>(0);
    std::shared_ptr<NodeJsService::Stop> m_stop = std::make_shared<NodeJsService::Stop>();
};

// The key of a log member: all three parts count.
struct ProcessLogsKey
{
    qint64 pid = 0;
    std::optional<QString> pm2AppName;
    QString serverId;
    // PM2 is asked by id when the listing gave one.
    std::optional<QString> pm2Id;
};

class ProcessLogsNotifier : public StateNotifier<AsyncValue<QList<LogEntry>>>
{
    Q_OBJECT
public:
    ProcessLogsNotifier(NodeJsContext context, ProcessLogsKey key, QObject* parent = nullptr);
    // A fetch under way or waiting its turn is stopped: a log command that
    // does not end must not hold the server's commands once the viewer is gone.
    ~ProcessLogsNotifier() override;
    // Loading, then the new lines; a failure reaches the caller.
    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> firstFetch();
    QCoro::Task<QList<LogEntry>> fetch();
    NodeJsContext m_context;
    ProcessLogsKey m_key;
    std::shared_ptr<NodeJsService::Stop> m_stop = std::make_shared<NodeJsService::Stop>();
};

// The actions that change a server's processes. Each one, once it succeeds,
// rebuilds that server's watched process list; a failure is recorded and
// thrown to the caller with the service's own reason.
class ProcessActions : public StateNotifier<AsyncValue<std::monostate>>,
                       public std::enable_shared_from_this<ProcessActions>
{
    Q_OBJECT
public:
    ProcessActions(std::shared_ptr<NodeJsService> service, ConnectedArgsOf connectedArgsOf,
                   std::function<void(const QString& serverId)> processesChanged, QObject* parent = nullptr);

    QCoro::Task<void> startProcess(std::optional<QString> workingDirectory, std::optional<QString> name,
                                   QString scriptPath, QString serverId, QStringList args = {});
    QCoro::Task<void> startProcessNohup(std::optional<QString> workingDirectory,
                                        std::optional<QString> logFile, QString scriptOrCommand,
                                        QString serverId);
    QCoro::Task<void> startNpmScript(QString workingDirectory, std::optional<QString> logFile, QString script,
                                     QString serverId);
    QCoro::Task<void> stopProcess(qint64 pid, std::optional<QString> pm2Name, QString serverId,
                                  std::optional<QString> pm2Id = std::nullopt);
    QCoro::Task<void> restartProcess(qint64 pid, std::optional<QString> pm2Name, QString serverId,
                                     std::optional<QString> pm2Id = std::nullopt);

private:
    using Operation = std::function<QCoro::Task<void>(NodeJsService&, bridge::ConnectionArgs)>;
    QCoro::Task<void> run(QString serverId, Operation op);

    std::shared_ptr<NodeJsService> m_service;
    ConnectedArgsOf m_connectedArgsOf;
    std::function<void(const QString&)> m_processesChanged;
};

// What a view calls for the process actions: the actions when called, none
// once the app is closing.
using ProcessActionsSource = std::function<std::shared_ptr<ProcessActions>()>;
// What a view calls to watch the lines of one process's log: nothing is
// watched once the app is closing.
using ProcessLogsSource = std::function<Watched<ProcessLogsNotifier>(const ProcessLogsKey& key)>;
// The actions `source` gives; throws when it gives none.
std::shared_ptr<ProcessActions> processActionsFrom(const ProcessActionsSource& source);
// `watched` as a source gave it; throws when it holds nothing, as
// processActionsFrom does.
template <class T> Watched<T> watchedFrom(Watched<T> watched)
{
    if (!watched)
        throw std::runtime_error("The application is closing");
    return watched;
}

// These are built where the app wires the Node.js tools to the server
// connection.
extern const Provider<NodeJsService> nodeJsServiceProvider;
extern const FamilyProvider<NodeCapabilitiesNotifier, QString> nodeCapabilitiesProvider;
// Refreshes itself every 5 s while watched.
extern const FamilyProvider<RunningProcessesNotifier, QString> runningProcessesProvider;
extern const FamilyProvider<ProcessLogsNotifier, ProcessLogsKey> processLogsProvider;
extern const Provider<ProcessActions> processActionsProvider;

} // namespace quorvanth
