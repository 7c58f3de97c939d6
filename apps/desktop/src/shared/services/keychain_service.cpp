/*
 * Supplies the entry names and the default bulk operations of the credential store, built from the
 * single-secret virtual calls. A subclass therefore works with just those calls, and can override
 * the bulk ones to save store accesses. The provider at the end creates the secure implementation.
 */
#include "shared/services/keychain_service.h"

#include "shared/services/secure_file_storage.h"
#include "shared/services/secure_keychain_service.h"

namespace quorvanth {

QString KeychainService::passwordKey(const QString& serverId)
{
    return QStringLiteral("quorvanth_server_") + serverId;
}

QString KeychainService::keyPassphraseKey(const QString& serverId)
{
    return QStringLiteral("quorvanth_server_") + serverId + QStringLiteral("_keypass");
}

QCoro::Task<void> KeychainService::deleteAllServerSecrets(QStringList knownIds)
{
    for (const QString& id : knownIds)
        co_await deleteAllCredentials(id);
}

// Forwards to getPassword, so a store whose reads can fail must override this to throw.
QCoro::Task<std::optional<QString>> KeychainService::readPassword(QString serverId)
{
    return getPassword(std::move(serverId));
}

QCoro::Task<std::optional<QString>> KeychainService::readKeyPassphrase(QString serverId)
{
    return getKeyPassphrase(std::move(serverId));
}

QCoro::Task<bool> KeychainService::storeSecrets(QList<Secret> secrets)
{
    bool all = true;
    // A failure does not stop the loop: if the second of three fails, the first and third are
    // still stored and the answer is false.
    for (const Secret& secret : secrets) {
        const bool stored = secret.isKeyPassphrase
                                ? co_await storeKeyPassphrase(secret.serverId, secret.value)
                                : co_await storePassword(secret.serverId, secret.value);
        all = all && stored;
    }
    co_return all;
}

QCoro::Task<QList<KeychainService::StoredSecrets>> KeychainService::readSecrets(QStringList serverIds)
{
    QList<StoredSecrets> all;
    all.reserve(serverIds.size());
    // Appends one element per id even when both secrets are missing, so results line up with
    // serverIds by index.
    for (const QString& id : serverIds) {
        StoredSecrets secrets;
        secrets.password = co_await readPassword(id);
        secrets.keyPassphrase = co_await readKeyPassphrase(id);
        all.append(std::move(secrets));
    }
    co_return all;
}

QCoro::Task<void> KeychainService::deleteAllCredentials(QString serverId)
{
    co_await deletePassword(serverId);
    co_await deleteKeyPassphrase(serverId);
}

QCoro::Task<std::optional<QString>> KeychainService::resolveKeyPassphrase(QString serverId)
{
    const auto passphrase = co_await getKeyPassphrase(serverId);
    // An empty passphrase counts as absent and falls through to the password.
    if (passphrase && !passphrase->isEmpty())
        co_return passphrase;
    const auto password = co_await getPassword(serverId);
    if (password && !password->isEmpty())
        co_return password;
    co_return std::nullopt;
}

const Provider<KeychainService> keychainServiceProvider("keychainServiceProvider", [](ProviderContainer&) {
    return std::make_shared<SecureKeychainService>(SecureFileStorage::instance());
});

} // namespace quorvanth
