/*
 * Holds the saved servers as observable state and routes each change through the repository, then
 * a reload, then, for single saves and removals, the changes sink. The first read starts in the
 * constructor, and callers of future() wait on its promise. Connection states are kept apart,
 * keyed by server id, and take their server record from the loaded list. The by-id notifier
 * recomputes whenever that list changes. Coroutines can outlive the objects they started from, so
 * the container and notifiers are held through QPointer and checked again where they are used.
 */
#include "features/servers/providers/servers_provider.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/utils/clock.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/private_key_file.h"
#include "features/servers/services/server_changes_sink.h"
#include "shared/services/secure_file_storage.h"

#include <QFile>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <stdexcept>

namespace quorvanth {

namespace {

// Turns a destroyed container into an exception, which reaches whoever awaits the calling
// coroutine. The reference is good for immediate use only, not across a co_await.
ProviderContainer& require(const QPointer<ProviderContainer>& container)
{
    if (!container)
        throw std::logic_error("the app is shutting down");
    return *container;
}

} // namespace

ServersNotifier::ServersNotifier(ProviderContainer* container, QObject* parent)
    : StateNotifier(AsyncValue<QList<ServerModel>>::loading(), parent), m_container(container)
{
    // The promise has to be started first: build() runs at once until something really suspends,
    // so it may finish the promise before the constructor returns.
    m_firstRead.start();
    build();
}

QCoro::Task<void> ServersNotifier::build()
{
    // The notifier may be destroyed while the read is suspended, so no member is touched after the
    // co_await until this pointer is checked. An exception becomes the error state, because nobody
    // awaits this task.
    QPointer<ServersNotifier> self(this);
    AsyncValue<QList<ServerModel>> next = AsyncValue<QList<ServerModel>>::loading();
    try {
        auto repository = require(m_container).read(serversRepositoryProvider.ref());
        next = AsyncValue<QList<ServerModel>>::data(co_await repository->getAllServers());
    } catch (...) {
        next = AsyncValue<QList<ServerModel>>::error(exceptionText(std::current_exception()),
                                                     std::current_exception());
    }
    if (!self)
        co_return;
    // The state is set before the promise finishes, so a caller waiting in future() wakes to a
    // list that is no longer loading.
    setState(std::move(next));
    m_firstRead.finish();
}

QCoro::Task<QList<ServerModel>> ServersNotifier::future()
{
    QPointer<ServersNotifier> self(this);
    if (state().isLoading())
        co_await m_firstRead.future();
    if (!self)
        throw std::logic_error("the server list was released while loading");
    co_return state().requireValue();
}

// Unlike build(), an exception here goes to the awaiting caller and the current state stays as it
// was.
QCoro::Task<void> ServersNotifier::reload()
{
    QPointer<ServersNotifier> self(this);
    auto repository = require(m_container).read(serversRepositoryProvider.ref());
    auto servers = co_await repository->getAllServers();
    if (self)
        setState(AsyncValue<QList<ServerModel>>::data(std::move(servers)));
}

QCoro::Task<void> ServersNotifier::syncServerToCloud(ServerModel server)
{
    auto sink = require(m_container).read(serverChangesSinkProvider.ref());
    co_await sink->serverSaved(std::move(server));
}

QCoro::Task<void> ServersNotifier::deleteServerFromCloud(QString id)
{
    auto sink = require(m_container).read(serverChangesSinkProvider.ref());
    co_await sink->serverRemoved(std::move(id));
}

QCoro::Task<void> ServersNotifier::addServer(ServerModel server, std::optional<QString> keyPassphrase,
                                             std::optional<QString> password)
{
    auto repository = require(m_container).read(serversRepositoryProvider.ref());
    // C++ allows no co_await inside a catch block, so the refusal is kept here and raised once the
    // reload and the push are through. Other exceptions leave at once, before either of them.
    std::exception_ptr secretRefused;
    try {
        co_await repository->saveServerWithPassword(server, password, keyPassphrase);
    } catch (const SecretNotStoredError&) {
        secretRefused = std::current_exception();
    }
    co_await reload();
    co_await syncServerToCloud(server);
    if (secretRefused)
        std::rethrow_exception(secretRefused);
}

QCoro::Task<void> ServersNotifier::updateServer(ServerModel server, std::optional<QString> keyPassphrase,
                                                std::optional<QString> password)
{
    const auto clock = require(m_container).read(clockProvider.ref());
    server.updatedAt = Timestamp::fromMicrosecondsSinceEpoch(clock->nowMicros());
    co_await addServer(std::move(server), std::move(keyPassphrase), std::move(password));
}

QCoro::Task<void> ServersNotifier::removeServer(QString id)
{
    // Local removal comes first; if it throws, the account is not told and keeps its record.
    co_await removeLocally(id);
    co_await deleteServerFromCloud(id);
}

QCoro::Task<void> ServersNotifier::removeLocally(QString id)
{
    // Everything needed from the container is fetched before the first co_await, since this plain
    // reference says nothing about whether the container still exists after a suspension.
    ProviderContainer& c = require(m_container);
    auto repository = c.read(serversRepositoryProvider.ref());
    auto connections = c.read(connectionServiceProvider.ref());
    const QString keyFolder = *c.read(keyFolderProvider.ref());
    if (connections->isConnected(id))
        co_await connections->disconnect(id);
    // Read before the delete, because afterwards the record and its key path are gone from the
    // list.
    const std::optional<ServerModel> server = co_await repository->getServer(id);
    co_await repository->deleteServer(id);
    // Only copies the app imported are its to delete, never a user's own file.
    if (server && server->privateKeyPath &&
        PrivateKeyFile::isImportedCopy(*server->privateKeyPath, keyFolder))
        QFile::remove(*server->privateKeyPath);
    co_await reload();
}

QCoro::Task<void> ServersNotifier::clearAll()
{
    auto repository = require(m_container).read(serversRepositoryProvider.ref());
    co_await repository->clearAll();
    co_await reload();
}

QCoro::Task<void> ServersNotifier::updateLastConnected(QString id)
{
    auto repository = require(m_container).read(serversRepositoryProvider.ref());
    co_await repository->updateLastConnected(id);
    co_await reload();
}

ServerConnectionStates::ServerConnectionStates(ProviderContainer* container, QObject* parent)
    : StateNotifier({}, parent), m_container(container)
{
}

// Stores a copy of the server as it is now. A later edit of the server does not show in the entry
// until the next call for that id, which replaces the whole entry, an earlier error message
// included.
void ServerConnectionStates::setConnectionState(const QString& serverId, ConnectionState connectionState,
                                                std::optional<QString> errorMessage)
{
    if (!m_container)
        return;
    const auto& list = m_container->read(serversProvider.ref())->state().valueOrNull();
    if (!list)
        return;
    const auto it =
        std::find_if(list->cbegin(), list->cend(), [&](const ServerModel& s) { return s.id == serverId; });
    if (it == list->cend())
        return;
    auto next = state();
    next.insert(serverId, ServerWithState{*it, connectionState, std::move(errorMessage)});
    setState(std::move(next));
}

void ServerConnectionStates::clearAll()
{
    setState({});
}

ServerByIdNotifier::ServerByIdNotifier(Watched<ServersNotifier> servers, QString id, QObject* parent)
    : StateNotifier(AsyncValue<std::optional<ServerModel>>::loading(), parent), m_servers(std::move(servers)),
      m_id(std::move(id))
{
    // Connecting reports only later changes, so the list's present state is taken over by the
    // direct call that follows.
    connect(m_servers.get(), &NotifierBase::changed, this, &ServerByIdNotifier::recompute);
    recompute();
}

void ServerByIdNotifier::recompute()
{
    const auto& list = m_servers->state();
    if (list.hasError()) {
        setState(AsyncValue<std::optional<ServerModel>>::error(list.errorText(), list.errorPtr()));
        return;
    }
    // A list that has neither error nor value leaves the last result standing, which at the start
    // is loading. Once loaded, a missing id gives data holding none, so views can tell "no such
    // server" from "not known yet".
    if (!list.hasValue())
        return;
    const auto& servers = *list.valueOrNull();
    const auto it =
        std::find_if(servers.cbegin(), servers.cend(), [&](const ServerModel& s) { return s.id == m_id; });
    setState(AsyncValue<std::optional<ServerModel>>::data(it == servers.cend() ? std::nullopt
                                                                               : std::optional(*it)));
}

const Provider<QString> keyFolderProvider("keyFolderProvider", [](ProviderContainer&) {
    return std::make_shared<QString>(PrivateKeyFile::defaultKeyFolder());
});

std::function<QCoro::Task<void>(QString)> localServerRemoval(ProviderContainer& container)
{
    QPointer<ProviderContainer> c(&container);
    // The captured pointer is used only before the suspension, as captures live in the closure and
    // not in the coroutine. The local servers pointer does live in the coroutine and keeps the
    // notifier alive until the removal is done.
    return [c](QString id) -> QCoro::Task<void> {
        if (!c)
            co_return;
        auto servers = c->read(serversProvider.ref());
        co_await servers->removeLocally(std::move(id));
    };
}

const Provider<ServersNotifier> serversProvider(
    "serversProvider", [](ProviderContainer& c) { return std::make_shared<ServersNotifier>(&c); },
    ProviderLifetime::autoDispose);

const Provider<ServerConnectionStates> serverConnectionStatesProvider(
    "serverConnectionStatesProvider",
    [](ProviderContainer& c) { return std::make_shared<ServerConnectionStates>(&c); },
    ProviderLifetime::autoDispose);

const FamilyProvider<ServerByIdNotifier, QString> serverByIdProvider(
    "serverByIdProvider",
    [](ProviderContainer& c, const QString& id) {
        return std::make_shared<ServerByIdNotifier>(c.watch(serversProvider.ref()), id);
    },
    [](const QString& id) { return id; });

} // namespace quorvanth
