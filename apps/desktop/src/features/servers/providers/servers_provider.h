#pragma once

#include "core/di/async_value.h"
#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "features/servers/models/server_model.h"

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPromise>

#include <functional>
#include <optional>

namespace quorvanth {

// The saved servers as loading, data or error; the one place through which
// views add, change and remove servers. Each change goes through the
// repository, reloads the list and, while signed in, reaches the account.
class ServersNotifier : public StateNotifier<AsyncValue<QList<ServerModel>>>
{
    Q_OBJECT
public:
    explicit ServersNotifier(ProviderContainer* container, QObject* parent = nullptr);

    // A secret the store refused is raised after the server was saved,
    // reloaded and pushed (SecretNotStoredError).
    QCoro::Task<void> addServer(ServerModel server, std::optional<QString> keyPassphrase = std::nullopt,
                                std::optional<QString> password = std::nullopt);
    // Stamps updatedAt, then as addServer.
    QCoro::Task<void> updateServer(ServerModel server, std::optional<QString> keyPassphrase = std::nullopt,
                                   std::optional<QString> password = std::nullopt);
    // Removes the server here (removeLocally), then from the account; throws
    // SecureStorageError when the delete could neither be sent nor queued.
    QCoro::Task<void> removeServer(QString id);
    // The one way a server leaves this device, whether the user deleted it
    // here or the account reports it deleted elsewhere: disconnects it first
    // when it is the connected one (so its credentials do not outlive it),
    // deletes it with its secrets, then its key copy when the app imported it.
    QCoro::Task<void> removeLocally(QString id);
    QCoro::Task<void> clearAll();
    QCoro::Task<void> updateLastConnected(QString id);

    // The list, once loaded (now, or when the first read completes).
    QCoro::Task<QList<ServerModel>> future();
    // Reads the list again from the repository (after a sync saved there).
    QCoro::Task<void> reload();

private:
    QCoro::Task<void> build();
    QCoro::Task<void> syncServerToCloud(ServerModel server);
    QCoro::Task<void> deleteServerFromCloud(QString id);

    QPointer<ProviderContainer> m_container;
    // Finished when the first read has completed.
    QPromise<void> m_firstRead;
};

// Per server id, the server with its last known connection state; fed by the
// connection service's own listener.
class ServerConnectionStates : public StateNotifier<QMap<QString, ServerWithState>>
{
    Q_OBJECT
public:
    explicit ServerConnectionStates(ProviderContainer* container, QObject* parent = nullptr);

    // Ignored for a server that is not in the loaded list.
    void setConnectionState(const QString& serverId, ConnectionState state,
                            std::optional<QString> errorMessage = std::nullopt);
    void clearAll();

private:
    QPointer<ProviderContainer> m_container;
};

// One saved server by id, following the list; none when there is no such
// server; the list's error when it failed.
class ServerByIdNotifier : public StateNotifier<AsyncValue<std::optional<ServerModel>>>
{
    Q_OBJECT
public:
    ServerByIdNotifier(Watched<ServersNotifier> servers, QString id, QObject* parent = nullptr);

private:
    void recompute();

    Watched<ServersNotifier> m_servers;
    QString m_id;
};

extern const Provider<ServersNotifier> serversProvider;
// Where imported private keys are copied to.
extern const Provider<QString> keyFolderProvider;
// ServersNotifier::removeLocally of the container's list, for the services
// that remove servers on the account's word; does nothing once the container
// is gone.
std::function<QCoro::Task<void>(QString)> localServerRemoval(ProviderContainer& container);
extern const Provider<ServerConnectionStates> serverConnectionStatesProvider;
extern const FamilyProvider<ServerByIdNotifier, QString> serverByIdProvider;

} // namespace quorvanth
