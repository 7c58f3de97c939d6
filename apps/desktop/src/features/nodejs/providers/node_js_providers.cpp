/*
 * Holds the live state of the Node.js tools: a server's capabilities, its process list, the log of
 * one process, and the actions that change processes. Each notifier fetches through the shared
 * service and publishes loading, data or error. Connection arguments are looked up anew for each
 * operation, so a server that is no longer connected is sent nothing. The three fetching notifiers
 * start work in their constructors and signal a shared stop object in their destructors, while
 * ProcessActions keeps itself alive until an operation ends.
 */
#include "features/nodejs/providers/node_js_providers.h"

#include "core/errors/app_error.h"
#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/utils/clock.h"
#include "features/nodejs/services/node_js_service.h"
#include "l10n/app_localizations.h"

#include <QPointer>

#include <stdexcept>

namespace quorvanth {

namespace {

// What a fetch ends in, as a state: its answer, or its failure.
template <typename T> QCoro::Task<AsyncValue<T>> settled(QCoro::Task<T> fetching)
{
    // Catching here lets callers that nobody awaits show a failure as state; an exception leaving
    // such a task would reach no one. The exception is captured inside the handler because
    // std::current_exception is empty outside it.
    try {
        co_return AsyncValue<T>::data(co_await std::move(fetching));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        co_return AsyncValue<T>::error(exceptionText(error), error);
    }
}

} // namespace

std::optional<bridge::ConnectionArgs> NodeJsContext::connectedArgs() const
{
    return connectedArgsOf(serverId);
}

NodeCapabilitiesNotifier::NodeCapabilitiesNotifier(NodeJsContext context, QObject* parent)
    : StateNotifier(AsyncValue<NodeCapabilities>::loading(), parent), m_context(std::move(context))
{
    // The returned task is dropped on purpose of the call's shape: a QCoro task starts at once and
    // runs on without its Task object.
    load();
}

NodeCapabilitiesNotifier::~NodeCapabilitiesNotifier()
{
    // A running load holds its own reference to this object, so the signal still reaches it after
    // the notifier is gone.
    m_stop->stop();
}

QCoro::Task<void> NodeCapabilitiesNotifier::refresh()
{
    setState(AsyncValue<NodeCapabilities>::loading());
    co_await load();
}

QCoro::Task<void> NodeCapabilitiesNotifier::load()
{
    // The notifier may be destroyed while the detection is awaited. Everything needed later is
    // therefore copied into locals first, and the QPointer, which turns null with the object,
    // guards the final setState.
    QPointer<NodeCapabilitiesNotifier> self(this);
    const NodeJsContext context = m_context;
    const std::shared_ptr<NodeJsService::Stop> stop = m_stop;
    NodeCapabilities caps;
    if (const auto args = context.connectedArgs()) {
        QCoro::Task<NodeCapabilities> detecting = context.service->detectCapabilities(*args, stop);
        caps = co_await std::move(detecting);
    } else {
        // A missing connection is published as data with an error message and detectionSuccessful
        // still false, not as an error state.
        caps.errorMessage = interfaceTexts().errors_notConnected();
    }
    if (self)
        self->setState(AsyncValue<NodeCapabilities>::data(caps));
}

RunningProcessesNotifier::RunningProcessesNotifier(NodeJsContext context, std::shared_ptr<TimerSource> timers,
                                                   QObject* parent)
    : StateNotifier(AsyncValue<QList<ProcessInfo>>::loading(), parent), m_context(std::move(context)),
      m_timers(std::move(timers))
{
    rebuild();
}

RunningProcessesNotifier::~RunningProcessesNotifier()
{
    m_stop->stop();
}

void RunningProcessesNotifier::rebuild()
{
    QPointer<RunningProcessesNotifier> self(this);
    // Assigning the new handle replaces the previous one, so the notifier holds a single timer and
    // the interval counts from this call.
    m_timer = m_timers->periodic(kRefreshInterval, [self] {
        if (self)
            self->refresh();
    });
    // During construction the state is already loading and there is no earlier list to carry
    // along, so this step is skipped.
    if (!state().isLoading())
        setState(AsyncValue<QList<ProcessInfo>>::loading().withPrevious(state()));
    // Bypasses the in-flight check in refresh: after a process action a listing that began earlier
    // may not show the change, so a new one starts regardless.
    firstFetch();
}

QCoro::Task<QList<ProcessInfo>> RunningProcessesNotifier::fetch()
{
    struct InFlight
    {
        std::shared_ptr<int> count;
        explicit InFlight(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
        ~InFlight() { --*count; }
    };
    // Counts this listing from before the first suspension until the coroutine ends, whether by a
    // result, an early return or an exception. It must stay a named local: a temporary would count
    // down again at once.
    const InFlight inFlight(m_listingsInFlight);
    const NodeJsContext context = m_context;
    const std::shared_ptr<NodeJsService::Stop> stop = m_stop;
    const auto args = context.connectedArgs();
    // Without a connection to this server the answer is an empty list, which the callers publish
    // as ordinary data.
    if (!args)
        co_return QList<ProcessInfo>();
    QCoro::Task<QList<ProcessInfo>> listing = context.service->listProcesses(*args, stop);
    co_return co_await std::move(listing);
}

QCoro::Task<void> RunningProcessesNotifier::firstFetch()
{
    QPointer<RunningProcessesNotifier> self(this);
    auto fetching = fetch();
    const AsyncValue<QList<ProcessInfo>> next = co_await settled(std::move(fetching));
    // The previous state is read after the wait, so a list published in the meantime is the one
    // carried along, also when this fetch failed.
    if (self)
        self->setState(next.withPrevious(self->state()));
}

QCoro::Task<void> RunningProcessesNotifier::refresh()
{
    // With a listing that starts at 0 s and takes 12 s, the ticks at 5 s and 10 s return here and
    // the one at 15 s fetches again.
    if (*m_listingsInFlight > 0)
        co_return;
    QPointer<RunningProcessesNotifier> self(this);
    try {
        QList<ProcessInfo> list = co_await fetch();
        if (self)
            self->setState(AsyncValue<QList<ProcessInfo>>::data(std::move(list)));
    } catch (...) {
        // The service has logged it; the last list stays and the timer goes on.
    }
}

// Does not look at the in-flight count, so it lists even while a periodic fetch is running.
QCoro::Task<void> RunningProcessesNotifier::forceRefresh()
{
    QPointer<RunningProcessesNotifier> self(this);
    setState(AsyncValue<QList<ProcessInfo>>::loading());
    QList<ProcessInfo> list = co_await fetch();
    if (self)
        self->setState(AsyncValue<QList<ProcessInfo>>::data(std::move(list)));
}

ProcessLogsNotifier::ProcessLogsNotifier(NodeJsContext context, ProcessLogsKey key, QObject* parent)
    : StateNotifier(AsyncValue<QList<LogEntry>>::loading(), parent), m_context(std::move(context)),
      m_key(std::move(key))
{
    // The first fetch goes through settled, so its failure becomes an error state; refresh instead
    // throws to its caller.
    firstFetch();
}

ProcessLogsNotifier::~ProcessLogsNotifier()
{
    m_stop->stop();
}

QCoro::Task<QList<LogEntry>> ProcessLogsNotifier::fetch()
{
    const NodeJsContext context = m_context;
    // The key is copied along with the context, since the member goes away with the notifier while
    // the fetch may still be running.
    const ProcessLogsKey key = m_key;
    const std::shared_ptr<NodeJsService::Stop> stop = m_stop;
    const auto args = context.connectedArgs();
    if (!args)
        co_return QList<LogEntry>();
    QCoro::Task<QList<LogEntry>> fetching =
        context.service->getProcessLogs(key.pid, key.pm2AppName, *args, key.pm2Id, stop);
    co_return co_await std::move(fetching);
}

QCoro::Task<void> ProcessLogsNotifier::firstFetch()
{
    QPointer<ProcessLogsNotifier> self(this);
    auto fetching = fetch();
    AsyncValue<QList<LogEntry>> next = co_await settled(std::move(fetching));
    if (self)
        self->setState(std::move(next));
}

QCoro::Task<void> ProcessLogsNotifier::refresh()
{
    QPointer<ProcessLogsNotifier> self(this);
    // Nothing here catches a failure, so after one the state stays at loading until another fetch
    // publishes a result.
    setState(AsyncValue<QList<LogEntry>>::loading());
    QList<LogEntry> lines = co_await fetch();
    if (self)
        self->setState(AsyncValue<QList<LogEntry>>::data(std::move(lines)));
}

ProcessActions::ProcessActions(std::shared_ptr<NodeJsService> service, ConnectedArgsOf connectedArgsOf,
                               std::function<void(const QString&)> processesChanged, QObject* parent)
    : StateNotifier(AsyncValue<std::monostate>::data({}), parent), m_service(std::move(service)),
      m_connectedArgsOf(std::move(connectedArgsOf)), m_processesChanged(std::move(processesChanged))
{
}

// Common path of all five actions: loading, the connection lookup, the operation, the change
// notice, then data. The object must be owned by a shared_ptr, or shared_from_this throws before
// any state is set.
QCoro::Task<void> ProcessActions::run(QString serverId, Operation op)
{
    // Held until the steps end, so a caller letting go cannot cut them short.
    const std::shared_ptr<ProcessActions> keep = shared_from_this();
    setState(AsyncValue<std::monostate>::loading());
    try {
        const NodeJsContext context{m_service, m_connectedArgsOf, serverId};
        const auto args = context.connectedArgs();
        if (!args)
            throw notConnectedFailure();
        // Both op and context live in this coroutine's frame until the wait ends. That matters for
        // the operations that are coroutine lambdas, whose captures stay in the closure and would
        // dangle if op were destroyed earlier.
        co_await op(*context.service, *args);
        // Runs only after the operation succeeded and before the state turns to data; an exception
        // from the callback is recorded like a failed operation.
        if (m_processesChanged)
            m_processesChanged(serverId);
        setState(AsyncValue<std::monostate>::data({}));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        setState(AsyncValue<std::monostate>::error(exceptionText(error), error));
        throw;
    }
}

QCoro::Task<void> ProcessActions::startProcess(std::optional<QString> workingDirectory,
                                               std::optional<QString> name, QString scriptPath,
                                               QString serverId, QStringList args)
{
    Operation op = [=](NodeJsService& s, bridge::ConnectionArgs server) {
        // The service takes name before workingDirectory, the reverse of this method. Both are
        // optional strings, so a swap would compile unnoticed.
        return s.startProcess(scriptPath, name, workingDirectory, args, std::move(server));
    };
    co_await run(std::move(serverId), std::move(op));
}

QCoro::Task<void> ProcessActions::startProcessNohup(std::optional<QString> workingDirectory,
                                                    std::optional<QString> logFile, QString scriptOrCommand,
                                                    QString serverId)
{
    // This lambda is itself a coroutine: it awaits the service call and drops any answer, to fit
    // the void result of Operation.
    Operation op = [=](NodeJsService& s, bridge::ConnectionArgs server) -> QCoro::Task<void> {
        co_await s.startProcessNohup(scriptOrCommand, workingDirectory, logFile, std::move(server));
    };
    co_await run(std::move(serverId), std::move(op));
}

QCoro::Task<void> ProcessActions::startNpmScript(QString workingDirectory, std::optional<QString> logFile,
                                                 QString script, QString serverId)
{
    Operation op = [=](NodeJsService& s, bridge::ConnectionArgs server) -> QCoro::Task<void> {
        co_await s.startNpmScript(workingDirectory, script, logFile, std::move(server));
    };
    co_await run(std::move(serverId), std::move(op));
}

QCoro::Task<void> ProcessActions::stopProcess(qint64 pid, std::optional<QString> pm2Name, QString serverId,
                                              std::optional<QString> pm2Id)
{
    Operation op = [=](NodeJsService& s, bridge::ConnectionArgs server) {
        // The name and the id have the same type and stand on either side of the server arguments,
        // so their order needs care here and in restartProcess.
        return s.stopProcess(pid, pm2Name, std::move(server), pm2Id);
    };
    co_await run(std::move(serverId), std::move(op));
}

QCoro::Task<void> ProcessActions::restartProcess(qint64 pid, std::optional<QString> pm2Name, QString serverId,
                                                 std::optional<QString> pm2Id)
{
    Operation op = [=](NodeJsService& s, bridge::ConnectionArgs server) {
        return s.restartProcess(pid, pm2Name, std::move(server), pm2Id);
    };
    co_await run(std::move(serverId), std::move(op));
}

std::shared_ptr<ProcessActions> processActionsFrom(const ProcessActionsSource& source)
{
    // The source is tested before the call because calling an empty std::function throws
    // std::bad_function_call; an empty source and one that returns null thus end in the same
    // error.
    std::shared_ptr<ProcessActions> actions = source ? source() : nullptr;
    if (!actions)
        throw std::runtime_error("The application is closing");
    return actions;
}

} // namespace quorvanth
