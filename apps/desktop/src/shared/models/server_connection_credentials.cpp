/*
 * Copies a server's login data into the engine's argument structure by position, so the order
 * matters; serverId is not passed on.
 */
#include "shared/models/server_connection_credentials.h"

#include "bridge_generated/engine_lib_api.h"

namespace quorvanth {

bridge::ConnectionArgs connectionArgsOf(const ServerConnectionCredentials& credentials)
{
    return bridge::ConnectionArgs{credentials.host,         credentials.port,     credentials.protocol,
                                  credentials.username,     credentials.password, credentials.keyPath,
                                  credentials.keyPassphrase};
}

} // namespace quorvanth
