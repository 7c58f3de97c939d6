#pragma once

#include "shared/models/server_connection_credentials.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

namespace quorvanth {

// Where the queue reads the login of a saved server by its id.
class ServerCredentialsLookup
{
public:
    virtual ~ServerCredentialsLookup() = default;

    // None when no server with that id is saved; throws when the saved
    // servers or the keychain cannot be read.
    virtual QCoro::Task<std::optional<ServerConnectionCredentials>> credentialsOf(QString serverId) = 0;
};

} // namespace quorvanth
