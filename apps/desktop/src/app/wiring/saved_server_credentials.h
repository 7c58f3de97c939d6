#pragma once

#include "features/transfers/services/server_credentials_lookup.h"

#include <memory>

namespace quorvanth {

class KeychainService;
class ServersRepository;

// The login of a saved server: its record from the saved servers, its
// password and key passphrase from the keychain.
class SavedServerCredentials : public ServerCredentialsLookup
{
public:
    SavedServerCredentials(std::shared_ptr<ServersRepository> servers,
                           std::shared_ptr<KeychainService> keychain);

    QCoro::Task<std::optional<ServerConnectionCredentials>> credentialsOf(QString serverId) override;

private:
    std::shared_ptr<ServersRepository> m_servers;
    std::shared_ptr<KeychainService> m_keychain;
};

} // namespace quorvanth
