/*
 * Keeps secrets in a map and logs each request, standing in for the real credential store. The
 * public coroutines build the entry key and pass it to the shared write or read helper, where a
 * delete is a write without a value. Nothing here suspends, so a result is ready once the
 * coroutine has run.
 */
#include "shared/services/in_memory_keychain_service.h"

namespace quorvanth {

bool InMemoryKeychainService::write(const QString& call, const QString& serverId, const QString& key,
                                    const std::optional<QString>& value)
{
    // Logged before the failure check, so a refused write still shows up in calls().
    m_calls << call + QLatin1Char(' ') + serverId;
    if (m_failWrites)
        return false;
    // An empty string is stored as an entry; only nullopt removes. Removing an absent key also
    // answers true.
    if (value)
        m_entries.insert(key, *value);
    else
        m_entries.remove(key);
    return true;
}

std::optional<QString> InMemoryKeychainService::read(const QString& call, const QString& serverId,
                                                     const QString& key)
{
    // Reads are logged too, but m_failWrites does not affect them.
    m_calls << call + QLatin1Char(' ') + serverId;
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<bool> InMemoryKeychainService::storePassword(QString serverId, QString password)
{
    co_return write(QStringLiteral("storePassword"), serverId, passwordKey(serverId), password);
}

QCoro::Task<std::optional<QString>> InMemoryKeychainService::getPassword(QString serverId)
{
    co_return read(QStringLiteral("getPassword"), serverId, passwordKey(serverId));
}

QCoro::Task<bool> InMemoryKeychainService::storeKeyPassphrase(QString serverId, QString passphrase)
{
    co_return write(QStringLiteral("storeKeyPassphrase"), serverId, keyPassphraseKey(serverId), passphrase);
}

QCoro::Task<std::optional<QString>> InMemoryKeychainService::getKeyPassphrase(QString serverId)
{
    co_return read(QStringLiteral("getKeyPassphrase"), serverId, keyPassphraseKey(serverId));
}

QCoro::Task<bool> InMemoryKeychainService::deletePassword(QString serverId)
{
    co_return write(QStringLiteral("deletePassword"), serverId, passwordKey(serverId), std::nullopt);
}

QCoro::Task<bool> InMemoryKeychainService::deleteKeyPassphrase(QString serverId)
{
    co_return write(QStringLiteral("deleteKeyPassphrase"), serverId, keyPassphraseKey(serverId),
                    std::nullopt);
}

} // namespace quorvanth
