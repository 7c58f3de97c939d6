/*
 * Builds login credentials from a saved server, adding the secrets that the keychain holds for it.
 */
#include "features/servers/services/server_credentials.h"

#include "features/servers/models/server_model.h"
#include "shared/services/keychain_service.h"

namespace quorvanth {

std::optional<QString> loginKeyPath(const ServerModel& server)
{
    if (server.authMethod != AuthMethod::privateKey)
        return std::nullopt;
    // A path of blanks counts as none, and " /k/id " becomes "/k/id".
    const QString path = server.privateKeyPath.value_or(QString()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

ServerConnectionCredentials passwordCredentials(const ServerModel& server, QString password)
{
    // The values go in by position, so their order must follow the struct's fields.
    return ServerConnectionCredentials{
        server.id,       server.host,         server.port,  protocolName(server.protocol),
        server.username, std::move(password), std::nullopt, std::nullopt};
}

QCoro::Task<ServerConnectionCredentials> readServerCredentials(ServerModel server,
                                                               std::shared_ptr<KeychainService> keychain)
{
    const std::optional<QString> password = co_await keychain->getPassword(server.id);
    ServerConnectionCredentials credentials = passwordCredentials(server, password.value_or(QString()));
    credentials.keyPath = loginKeyPath(server);
    // The passphrase is looked up only when there is a key file; a password login leaves it unset.
    if (credentials.keyPath)
        credentials.keyPassphrase = co_await keychain->resolveKeyPassphrase(server.id);
    co_return credentials;
}

} // namespace quorvanth
