/*
 * Turns server ids into entry names and passes the work to SecureFileStorage, which queues it and
 * saves. Failures take one of two paths. The private write, read and remove, and storeSecrets,
 * catch and log them, then answer false or nullopt. The methods readPassword, readKeyPassphrase,
 * readSecrets and deleteAllServerSecrets let the store's exception through, so their callers can
 * tell a failed store from an absent secret.
 */
#include "shared/services/secure_keychain_service.h"

#include "core/errors/exception_text.h"
#include "core/utils/log_categories.h"
#include "shared/services/secure_file_storage.h"

#include <exception>

namespace quorvanth {

namespace {

// Names what failed, never the key's server or a value.
QString failureText(const char* what)
{
    // Call only from inside a catch block: the text comes from the exception being handled.
    return QStringLiteral("keychain %1 failed: %2")
        .arg(QLatin1String(what), exceptionText(std::current_exception()));
}

} // namespace

SecureKeychainService::SecureKeychainService(SecureFileStorage& store) : m_store(store) {}

QCoro::Task<bool> SecureKeychainService::write(QString key, QString value)
{
    try {
        co_await m_store.write(std::move(key), std::move(value));
        co_return true;
    } catch (...) {
        qCWarning(qvStorage).noquote() << failureText("write");
        co_return false;
    }
}

QCoro::Task<std::optional<QString>> SecureKeychainService::read(QString key)
{
    try {
        // The co_await must stay inside the try: returning the store's task itself would let its
        // failure pass this catch.
        co_return co_await m_store.read(std::move(key));
    } catch (...) {
        qCWarning(qvStorage).noquote() << failureText("read");
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SecureKeychainService::remove(QString key)
{
    try {
        co_await m_store.remove(std::move(key));
        co_return true;
    } catch (...) {
        qCWarning(qvStorage).noquote() << failureText("delete");
        co_return false;
    }
}

QCoro::Task<bool> SecureKeychainService::storePassword(QString serverId, QString password)
{
    return write(passwordKey(serverId), std::move(password));
}

QCoro::Task<std::optional<QString>> SecureKeychainService::getPassword(QString serverId)
{
    return read(passwordKey(serverId));
}

QCoro::Task<bool> SecureKeychainService::storeKeyPassphrase(QString serverId, QString passphrase)
{
    return write(keyPassphraseKey(serverId), std::move(passphrase));
}

QCoro::Task<std::optional<QString>> SecureKeychainService::getKeyPassphrase(QString serverId)
{
    return read(keyPassphraseKey(serverId));
}

QCoro::Task<bool> SecureKeychainService::deletePassword(QString serverId)
{
    return remove(passwordKey(serverId));
}

QCoro::Task<bool> SecureKeychainService::deleteKeyPassphrase(QString serverId)
{
    return remove(keyPassphraseKey(serverId));
}

QCoro::Task<bool> SecureKeychainService::storeSecrets(QList<Secret> secrets)
{
    QList<QPair<QString, QString>> entries;
    for (const Secret& secret : secrets)
        entries.append(
            {secret.isKeyPassphrase ? keyPassphraseKey(secret.serverId) : passwordKey(secret.serverId),
             secret.value});
    try {
        // One save for the whole list, so a failure keeps none of it; for a repeated key the last
        // value wins.
        co_await m_store.writeMany(std::move(entries));
        co_return true;
    } catch (...) {
        qCWarning(qvStorage).noquote() << failureText("write");
        co_return false;
    }
}

QCoro::Task<QList<KeychainService::StoredSecrets>> SecureKeychainService::readSecrets(QStringList serverIds)
{
    QStringList keys;
    keys.reserve(serverIds.size() * 2);
    // Two keys per server, password first. For ids a and b, values 0 and 1 belong to a, 2 and 3 to
    // b, which the loop below pairs at i = 0 and i = 2.
    for (const QString& id : serverIds)
        keys << passwordKey(id) << keyPassphraseKey(id);
    const QList<std::optional<QString>> values = co_await m_store.readMany(std::move(keys));
    QList<StoredSecrets> all;
    all.reserve(serverIds.size());
    for (qsizetype i = 0; i + 1 < values.size(); i += 2)
        all.append({values[i], values[i + 1]});
    co_return all;
}

QCoro::Task<void> SecureKeychainService::deleteAllServerSecrets(QStringList)
{
    // The passed ids are ignored: entries are chosen by name prefix, so secrets of servers missing
    // from the list go too.
    const QString prefix = passwordKey(QString());
    // Keep this a named std::function: as trust_gate.h notes, GCC 12 destroys a lambda converted
    // at a coroutine call twice.
    std::function<bool(const QString&)> matches = [prefix](const QString& key) {
        return key.startsWith(prefix);
    };
    co_await m_store.purge(std::move(matches));
}

QCoro::Task<std::optional<QString>> SecureKeychainService::readPassword(QString serverId)
{
    return m_store.read(passwordKey(serverId));
}

QCoro::Task<std::optional<QString>> SecureKeychainService::readKeyPassphrase(QString serverId)
{
    return m_store.read(keyPassphraseKey(serverId));
}

} // namespace quorvanth
