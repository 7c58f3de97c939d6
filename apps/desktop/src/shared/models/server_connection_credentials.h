#pragma once

#include <QString>

#include <optional>

namespace quorvanth::bridge {
struct ConnectionArgs;
}

namespace quorvanth {

// The credentials of a server as they are sent again with every engine call.
struct ServerConnectionCredentials
{
    QString serverId;
    QString host;
    int port = 0;
    QString protocol; // "sftp", "ftps" or "ftp"
    QString username;
    QString password;                     // empty when none is stored
    std::optional<QString> keyPath;       // key login with a key file only
    std::optional<QString> keyPassphrase; // only with a key path

    bool operator==(const ServerConnectionCredentials&) const = default;
};

// What the engine receives for a call on the server.
bridge::ConnectionArgs connectionArgsOf(const ServerConnectionCredentials& credentials);

} // namespace quorvanth
