#pragma once

#include "shared/services/keychain_service.h"

#include <QMap>
#include <QStringList>

namespace quorvanth {

// Secrets in memory, under the same keys as the real store. Records each
// call ("storePassword <id>") so tests can check what was asked in which
// order; `failWrites` makes stores and deletes answer false.
class InMemoryKeychainService final : public KeychainService
{
public:
    QCoro::Task<bool> storePassword(QString serverId, QString password) override;
    QCoro::Task<std::optional<QString>> getPassword(QString serverId) override;
    QCoro::Task<bool> storeKeyPassphrase(QString serverId, QString passphrase) override;
    QCoro::Task<std::optional<QString>> getKeyPassphrase(QString serverId) override;
    QCoro::Task<bool> deletePassword(QString serverId) override;
    QCoro::Task<bool> deleteKeyPassphrase(QString serverId) override;

    const QMap<QString, QString>& entries() const { return m_entries; }
    const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    void setFailWrites(bool fail) { m_failWrites = fail; }

private:
    bool write(const QString& call, const QString& serverId, const QString& key,
               const std::optional<QString>& value);
    std::optional<QString> read(const QString& call, const QString& serverId, const QString& key);

    QMap<QString, QString> m_entries;
    QStringList m_calls;
    bool m_failWrites = false;
};

} // namespace quorvanth
