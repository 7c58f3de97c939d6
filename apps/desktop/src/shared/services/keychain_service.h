#pragma once

#include "core/di/provider_container.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// The per-server credential store: a password and a private-key passphrase
// per server id. No call throws: a failed read looks like a missing secret,
// a failed write or delete answers false.
class KeychainService
{
public:
    virtual ~KeychainService() = default;

    // "quorvanth_server_<id>" and "quorvanth_server_<id>_keypass".
    static QString passwordKey(const QString& serverId);
    static QString keyPassphraseKey(const QString& serverId);

    virtual QCoro::Task<bool> storePassword(QString serverId, QString password) = 0;
    virtual QCoro::Task<std::optional<QString>> getPassword(QString serverId) = 0;
    virtual QCoro::Task<bool> storeKeyPassphrase(QString serverId, QString passphrase) = 0;
    virtual QCoro::Task<std::optional<QString>> getKeyPassphrase(QString serverId) = 0;
    virtual QCoro::Task<bool> deletePassword(QString serverId) = 0;
    virtual QCoro::Task<bool> deleteKeyPassphrase(QString serverId) = 0;

    // Like getPassword and getKeyPassphrase, except that a store that cannot
    // be read throws instead of looking like a missing secret: for callers
    // that must not mistake a failure for "no password".
    virtual QCoro::Task<std::optional<QString>> readPassword(QString serverId);
    virtual QCoro::Task<std::optional<QString>> readKeyPassphrase(QString serverId);

    // Several passwords and key passphrases at once (one store write where
    // the store allows it); false when any could not be stored.
    struct Secret
    {
        QString serverId;
        bool isKeyPassphrase = false;
        QString value;
    };
    virtual QCoro::Task<bool> storeSecrets(QList<Secret> secrets);

    // The password and key passphrase of several servers, in the order asked
    // (one store read where the store allows it). Throws like readPassword
    // when the store cannot be read.
    struct StoredSecrets
    {
        std::optional<QString> password;
        std::optional<QString> keyPassphrase;
        bool operator==(const StoredSecrets&) const = default;
    };
    virtual QCoro::Task<QList<StoredSecrets>> readSecrets(QStringList serverIds);

    // The password, then the passphrase; never fails.
    virtual QCoro::Task<void> deleteAllCredentials(QString serverId);
    // The secrets of every server, also of servers no list names any more
    // (`knownIds` are those the caller knows of). Throws when the store
    // could not be changed.
    virtual QCoro::Task<void> deleteAllServerSecrets(QStringList knownIds);
    // The stored passphrase when not empty, else the stored password when not
    // empty, else none.
    virtual QCoro::Task<std::optional<QString>> resolveKeyPassphrase(QString serverId);
};

// The process's credential store, kept in the encrypted secure store.
extern const Provider<KeychainService> keychainServiceProvider;

} // namespace quorvanth
