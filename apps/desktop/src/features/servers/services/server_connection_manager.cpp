/*
 * Keeps one optional set of credentials as notifier state: connect fills it from the keychain,
 * disconnect empties it, and the queries read it.
 */
#include "features/servers/services/server_connection_manager.h"

#include "core/errors/failure_text.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_credentials.h"
#include "shared/services/keychain_service.h"

namespace quorvanth {

ServerConnectionManager::ServerConnectionManager(std::shared_ptr<KeychainService> keychain, QObject* parent)
    : StateNotifier(std::nullopt, parent), m_keychain(std::move(keychain))
{
}

QCoro::Task<void> ServerConnectionManager::connect(ServerModel server)
{
    // The manager may be destroyed while the keychain is read; the pointer then turns null and no
    // member may be touched.
    QPointer<ServerConnectionManager> self(this);
    ServerConnectionCredentials credentials = co_await readServerCredentials(std::move(server), m_keychain);
    if (!self)
        co_return;
    // Set only after the read has succeeded, so until then, or if it throws, the previous state
    // stays.
    setState(std::move(credentials));
}

void ServerConnectionManager::disconnect()
{
    setState(std::nullopt);
}

ServerConnectionCredentials ServerConnectionManager::credentials() const
{
    if (!state())
        throw notConnectedFailure();
    // Answers a copy, which a later disconnect does not change.
    return *state();
}

std::optional<QString> ServerConnectionManager::currentServerId() const
{
    if (!state())
        return std::nullopt;
    return state()->serverId;
}

bool ServerConnectionManager::isConnectedTo(const QString& serverId) const
{
    return state() && state()->serverId == serverId;
}

QCoro::Task<std::optional<QString>> ServerConnectionManager::resolveKeyPassphrase(QString serverId)
{
    // Only forwards the keychain's task and leaves the current server as it is.
    return m_keychain->resolveKeyPassphrase(std::move(serverId));
}

const Provider<ServerConnectionManager>
    serverConnectionManagerProvider("serverConnectionManagerProvider", [](ProviderContainer& c) {
        return std::make_shared<ServerConnectionManager>(c.read(keychainServiceProvider.ref()));
    });

} // namespace quorvanth
