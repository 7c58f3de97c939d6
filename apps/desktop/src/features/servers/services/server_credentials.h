#pragma once

#include "shared/models/server_connection_credentials.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <optional>

namespace quorvanth {

class KeychainService;
struct ServerModel;

// The key file a server logs in with: its trimmed path when it logs in with
// a key and names one; none for a password login or an empty path.
std::optional<QString> loginKeyPath(const ServerModel& server);

// The server's address and user with `password`, without a key.
ServerConnectionCredentials passwordCredentials(const ServerModel& server, QString password);

// The server's credentials with its stored password (empty when none) and,
// for a key login, its key file and the passphrase known for it.
QCoro::Task<ServerConnectionCredentials> readServerCredentials(ServerModel server,
                                                               std::shared_ptr<KeychainService> keychain);

} // namespace quorvanth
