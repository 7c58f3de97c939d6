#pragma once

#include "features/servers/models/server_model.h"

#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvanth {

// The server record exchanged with the account, and its encrypted payload.
// The payload carries the connection details and the secrets; a password or
// key passphrase never travels outside it.
namespace cloud_record {

using Json = nlohmann::ordered_json;

// {"uuid", "username", "auth_method", "password", "private_key_path",
// "key_passphrase", "notes", "host", "port", "protocol"}: everything that
// decides where a secret goes travels sealed.
Json payload(const ServerModel& server, const std::optional<QString>& password,
             const std::optional<QString>& keyPassphrase);

// The record in member order. Without `encryptedData` the connection
// details (never the secrets) are written in the clear.
Json fromServer(const ServerModel& server, const std::optional<QString>& encryptedData);

// The record's id: "uuid", else "id", as text; none when neither is usable.
std::optional<QString> idOf(const Json& record);

// A server read back from the account, with the secrets of its payload.
struct CloudServer
{
    ServerModel server;
    std::optional<QString> password;
    std::optional<QString> keyPassphrase;
};

// Reads a record with its decrypted payload. Where a secret goes (protocol,
// host, port, user name, auth method, key path) is taken from the payload
// alone, since the service can change anything outside it; a record whose
// plain copy of one of them says otherwise is refused (none), as one the
// service altered. A payload without "protocol" (older writers) means SFTP.
// Throws std::invalid_argument for a port outside 1-65535.
std::optional<CloudServer> toServer(const Json& record, const Json& payload);

// Merges by id: cloud servers join at the end; a local entry without a host
// gives way to a cloud copy with one; otherwise the later update (else
// creation) time wins, the local entry on a tie or without cloud time.
struct MergeResult
{
    QList<ServerModel> servers;
    // Id → position in `cloud` of each cloud version that is kept.
    QHash<QString, qsizetype> cloudWon;
};
MergeResult merge(const QList<ServerModel>& local, const QList<ServerModel>& cloud);

} // namespace cloud_record

} // namespace quorvanth
