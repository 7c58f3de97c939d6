#pragma once

#include "shared/services/keychain_service.h"

namespace quorvanth {

class SecureFileStorage;

// The credential store over the encrypted secure store: each secret is one
// entry of the store, under the key of its server. A store failure reads as
// a missing secret and makes a write or delete answer false.
class SecureKeychainService final : public KeychainService
{
public:
    explicit SecureKeychainService(SecureFileStorage& store);

    QCoro::Task<bool> storePassword(QString serverId, QString password) override;
    QCoro::Task<std::optional<QString>> getPassword(QString serverId) override;
    QCoro::Task<bool> storeKeyPassphrase(QString serverId, QString passphrase) override;
    QCoro::Task<std::optional<QString>> getKeyPassphrase(QString serverId) override;
    QCoro::Task<bool> deletePassword(QString serverId) override;
    QCoro::Task<bool> deleteKeyPassphrase(QString serverId) override;
    QCoro::Task<std::optional<QString>> readPassword(QString serverId) override;
    QCoro::Task<bool> storeSecrets(QList<Secret> secrets) override;
    QCoro::Task<QList<StoredSecrets>> readSecrets(QStringList serverIds) override;
    QCoro::Task<std::optional<QString>> readKeyPassphrase(QString serverId) override;
    // Every "quorvanth_server_…" entry in one save that also leaves no copy
    // in the store's backup.
    QCoro::Task<void> deleteAllServerSecrets(QStringList knownIds) override;

private:
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<bool> remove(QString key);

    SecureFileStorage& m_store;
};

} // namespace quorvanth
