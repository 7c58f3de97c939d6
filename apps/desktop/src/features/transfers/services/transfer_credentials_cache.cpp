// The connection arguments of the servers the queue's transfers use.
#include "features/transfers/services/transfer_credentials_cache.h"

#include "core/utils/log_categories.h"
#include "features/transfers/services/server_credentials_lookup.h"

namespace quorvanth {

TransferCredentialsCache::TransferCredentialsCache(std::shared_ptr<ServerCredentialsLookup> servers)
    : m_servers(std::move(servers))
{
}

QCoro::Task<std::optional<bridge::ConnectionArgs>> TransferCredentialsCache::get(QString serverId)
{
    // A copy on purpose: QCoro's return_value moves from an lvalue.
    if (const auto it = m_cache.find(serverId); it != m_cache.end())
        co_return std::optional<bridge::ConnectionArgs>(it->second);
    // Everything below may outlive this cache: hold what it uses.
    auto servers = m_servers;
    std::weak_ptr<TransferCredentialsCache> guard = weak_from_this();
    // A failed read throws and is retried.
    const std::optional<ServerConnectionCredentials> credentials = co_await servers->credentialsOf(serverId);
    if (!credentials) {
        qCCritical(qvTransfers).noquote() << QStringLiteral("Server not found: ") + serverId;
        co_return std::nullopt;
    }
    bridge::ConnectionArgs args = connectionArgsOf(*credentials);
    if (const auto self = guard.lock(); self && !self->m_closed)
        self->m_cache[serverId] = args;
    co_return args;
}

void TransferCredentialsCache::evict(const QString& serverId)
{
    if (m_cache.erase(serverId) > 0)
        qCDebug(qvTransfers).noquote() << QStringLiteral("Evicted credentials cache for server: ") + serverId;
}

void TransferCredentialsCache::close()
{
    m_closed = true;
    m_cache.clear();
}

} // namespace quorvanth
