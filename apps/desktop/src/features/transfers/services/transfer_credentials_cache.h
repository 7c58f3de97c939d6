// The connection arguments of the servers the queue's transfers use.
#pragma once

#include "bridge_generated/engine_lib_api.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvanth {

class ServerCredentialsLookup;

// Reads a server's saved connection arguments once and keeps them while its
// transfers need them, so a queue of many files does not read the keychain
// per attempt. The queue says when a server's are no longer needed. UI
// thread only.
class TransferCredentialsCache : public std::enable_shared_from_this<TransferCredentialsCache>
{
public:
    explicit TransferCredentialsCache(std::shared_ptr<ServerCredentialsLookup> servers);

    // None when the server is no longer saved; throws when its login cannot
    // be read, which a later call tries again.
    QCoro::Task<std::optional<bridge::ConnectionArgs>> get(QString serverId);
    // Forgets that server's arguments.
    void evict(const QString& serverId);
    // Forgets everything, and keeps nothing that is read afterwards.
    void close();

private:
    std::shared_ptr<ServerCredentialsLookup> m_servers;
    std::unordered_map<QString, bridge::ConnectionArgs> m_cache;
    bool m_closed = false;
};

} // namespace quorvanth
