#pragma once

#include "core/utils/timestamp.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace quorvanth {

class Clock;

// The name of each value is what is stored and, for Protocol, what the
// engine receives.
enum class Protocol
{
    sftp,
    ftps,
    ftp
};
enum class AuthMethod
{
    password,
    privateKey,
    keyboardInteractive
};
enum class ConnectionState
{
    disconnected,
    connecting,
    connected,
    error
};

QString protocolName(Protocol protocol);
QString authMethodName(AuthMethod method);
QString connectionStateName(ConnectionState state);
// "Protocol.sftp", "AuthMethod.privateKey", "ConnectionState.error".
QString toString(Protocol protocol);
QString toString(AuthMethod method);
QString toString(ConnectionState state);

// A stored server record that breaks a rule of the stored form.
class ServerDecodeError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// One saved server. Secrets never enter its stored form: the key passphrase
// lives in memory only and passwords in the credential store.
struct ServerModel
{
    using Json = nlohmann::ordered_json;

    QString id;
    QString name;
    Protocol protocol = Protocol::sftp;
    QString host;
    int port = 0;
    QString username;
    AuthMethod authMethod = AuthMethod::password;
    std::optional<QString> privateKeyPath;
    std::optional<QString> privateKeyPassphrase;
    std::optional<QString> lastPath;
    std::optional<Timestamp> lastConnected;
    bool isFavorite = false;
    std::optional<QString> color;
    std::optional<QString> notes;
    int connectionTimeout = 30; // seconds
    bool autoReconnect = true;
    std::optional<QString> localSyncFolder;
    std::optional<QString> remoteSyncFolder;
    std::optional<Timestamp> createdAt;
    std::optional<Timestamp> updatedAt;

    // A new server: its id is the creation time in milliseconds since the
    // epoch; created and updated now (local time).
    static ServerModel create(const Clock& clock, AuthMethod authMethod, QString host, QString name, int port,
                              Protocol protocol, QString username);

    // "<protocol>://<username>@<host>:<port>", for log lines.
    QString connectionString() const;

    // The stored object: every field but the passphrase, in field order.
    Json toJson() const;
    // Reads one stored object; throws ServerDecodeError.
    static ServerModel fromJson(const Json& json);

    // "ServerModel(id: …, …)"; a set passphrase is not shown.
    QString toString() const;

    bool operator==(const ServerModel&) const = default;
};

size_t qHash(const ServerModel& server, size_t seed = 0) noexcept;

// A server with its last known connection state, for the views.
struct ServerWithState
{
    ServerModel server;
    ConnectionState connectionState = ConnectionState::disconnected;
    std::optional<QString> errorMessage;

    QString toString() const;
    bool operator==(const ServerWithState&) const = default;
};

} // namespace quorvanth
