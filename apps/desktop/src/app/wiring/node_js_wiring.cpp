/*
 * Connects the Node.js views and notifiers to the container, with functions that give the views
 * their sources and with the providers that build the service, the notifiers and the process
 * actions. The sources hold the container through a QPointer and give an empty result once it is
 * destroyed. Notifiers get a context whose function looks up the connection arguments at each
 * call. The callback handed to the process actions rebuilds a server's process list, which is how
 * a change reaches whoever holds that list.
 */
#include "app/wiring/node_js_wiring.h"

#include "core/di/app_providers.h"
#include "core/utils/clock.h"
#include "features/nodejs/services/node_js_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/server_credentials.h"

#include <QPointer>

namespace quorvanth {

namespace {

// The connection manager is asked each time, so an operation always sees the
// connection as it is now.
ConnectedArgsOf connectedArgsThrough(std::shared_ptr<ServerConnectionManager> connections)
{
    return [connections](const QString& serverId) -> std::optional<bridge::ConnectionArgs> {
        const auto& c = connections->state();
        // The state holds at most one connection, and one to another server counts as none: while
        // "a" is connected, asking for "b" gives nullopt.
        if (!c || c->serverId != serverId)
            return std::nullopt;
        return connectionArgsOf(*c);
    };
}

} // namespace

NodeJsContext nodeJsContextFor(ProviderContainer& c, const QString& serverId)
{
    // The lookup function captures the connection manager as a shared pointer, so the manager
    // lives as long as the context does.
    return {c.read(nodeJsServiceProvider.ref()),
            connectedArgsThrough(c.read(serverConnectionManagerProvider.ref())), serverId};
}

ProcessActionsSource processActionsOf(ProviderContainer& c)
{
    QPointer<ProviderContainer> container(&c);
    return [container]() -> std::shared_ptr<ProcessActions> {
        // A plain read, without a watch: callers invoke the actions and have no state to follow.
        // They must check for null.
        return container ? container->read(processActionsProvider.ref()) : nullptr;
    };
}

ProcessLogsSource processLogsOf(ProviderContainer& c)
{
    QPointer<ProviderContainer> container(&c);
    return [container](const ProcessLogsKey& key) {
        // The caller gets a Watched handle to the notifier of this one process; a default-made
        // handle stands for a container that is gone.
        return container ? container->watch(processLogsProvider(key)) : Watched<ProcessLogsNotifier>();
    };
}

NodeJsDashboard::Sources nodeJsDashboardSources(ProviderContainer& c, const QString& serverId)
{
    QPointer<ProviderContainer> container(&c);
    NodeJsDashboard::Sources sources;
    // The server id is captured by value, so the sources can be called long after the reference
    // passed in has ended.
    sources.capabilities = [container, serverId] {
        return container ? container->watch(nodeCapabilitiesProvider(serverId))
                         : Watched<NodeCapabilitiesNotifier>();
    };
    sources.processes = [container, serverId] {
        return container ? container->watch(runningProcessesProvider(serverId))
                         : Watched<RunningProcessesNotifier>();
    };
    sources.actions = processActionsOf(c);
    return sources;
}

const Provider<NodeJsService> nodeJsServiceProvider("nodeJsServiceProvider", [](ProviderContainer& c) {
    return std::make_shared<NodeJsService>(c.read(engineApiProvider.ref()), c.read(clockProvider.ref()),
                                           c.read(timerSourceProvider.ref()));
});

// There is one notifier for each server id. The last function turns the key into the string that
// tells the members of the family apart, here the id itself.
const FamilyProvider<NodeCapabilitiesNotifier, QString> nodeCapabilitiesProvider(
    "nodeCapabilitiesProvider",
    [](ProviderContainer& c, const QString& id) {
        return std::make_shared<NodeCapabilitiesNotifier>(nodeJsContextFor(c, id));
    },
    [](const QString& id) { return id; });

const FamilyProvider<RunningProcessesNotifier, QString> runningProcessesProvider(
    "runningProcessesProvider",
    [](ProviderContainer& c, const QString& id) {
        return std::make_shared<RunningProcessesNotifier>(nodeJsContextFor(c, id),
                                                          c.read(timerSourceProvider.ref()));
    },
    [](const QString& id) { return id; });

const FamilyProvider<ProcessLogsNotifier, ProcessLogsKey> processLogsProvider(
    "processLogsProvider",
    [](ProviderContainer& c, const ProcessLogsKey& key) {
        return std::make_shared<ProcessLogsNotifier>(nodeJsContextFor(c, key.serverId), key);
    },
    [](const ProcessLogsKey& key) {
        // The optional name last, marked present or absent, so no two keys meet.
        const auto optional = [](const std::optional<QString>& t) {
            // The length shows where the text ends, so a line break inside it cannot pass for the
            // separator: "web" gives "+3:web", an empty name "+0:" and an absent one "-".
            return t ? QStringLiteral("+") + QString::number(t->size()) + QLatin1Char(':') + *t
                     : QStringLiteral("-");
        };
        // For pid 42 on server "s1" with no pm2Id and the pm2AppName "web", the lines are "42",
        // "s1", "-" and "+3:web".
        return QString::number(key.pid) + QLatin1Char('\n') + key.serverId + QLatin1Char('\n') +
               optional(key.pm2Id) + QLatin1Char('\n') + optional(key.pm2AppName);
    });

const Provider<ProcessActions> processActionsProvider(
    "processActionsProvider",
    [](ProviderContainer& c) {
        // The callback below may be called after the container is gone, and then does nothing.
        QPointer<ProviderContainer> container(&c);
        auto changed = [container](const QString& serverId) {
            // Only a list someone holds is rebuilt; an unheld one starts fresh anyway.
            if (container && container->exists(runningProcessesProvider(serverId)))
                container->read(runningProcessesProvider(serverId))->rebuild();
        };
        return std::make_shared<ProcessActions>(
            c.read(nodeJsServiceProvider.ref()),
            connectedArgsThrough(c.read(serverConnectionManagerProvider.ref())), changed);
    },
    ProviderLifetime::autoDispose);

} // namespace quorvanth
