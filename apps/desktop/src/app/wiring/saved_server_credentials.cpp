#include "app/wiring/saved_server_credentials.h"

#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/server_credentials.h"
#include "shared/services/keychain_service.h"

namespace quorvanth {

SavedServerCredentials::SavedServerCredentials(std::shared_ptr<ServersRepository> servers,
                                               std::shared_ptr<KeychainService> keychain)
    : m_servers(std::move(servers)), m_keychain(std::move(keychain))
{
}

QCoro::Task<std::optional<ServerConnectionCredentials>>
SavedServerCredentials::credentialsOf(QString serverId)
{
    // The reads below may outlive this object: hold what they use.
    auto servers = m_servers;
    auto keychain = m_keychain;
    // A failed read throws; only a list read in full that lacks the server
    // means it is gone.
    const std::optional<ServerModel> server = co_await servers->findServer(serverId);
    if (!server)
        co_return std::nullopt;
    ServerConnectionCredentials credentials = co_await readServerCredentials(*server, keychain);
    co_return std::optional<ServerConnectionCredentials>(std::move(credentials));
}

} // namespace quorvanth
