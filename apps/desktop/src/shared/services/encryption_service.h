#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace quorvanth {

class SecureFileStorage;

// Its text form is "EncryptionException: <message>".
class EncryptionException : public std::runtime_error
{
public:
    explicit EncryptionException(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

struct EncryptionSetupResult
{
    QString authHash;              // base64 of the authentication hash
    QString encryptedSymmetricKey; // the password-wrapped vault key
    QString keySalt;               // base64 of the lower-cased e-mail
};

// The account's key hierarchy on this device. From the password and the
// e-mail: a master key (Argon2id), from it the authentication hash the
// service sees and the key that wraps the vault key. The vault key (32 random
// bytes per account) encrypts the secret part of every synced server; a copy
// in the secure store lets a restart skip the password.
//
// A recovery key wraps the vault key a second time. The service only ever
// sees a lookup hash derived apart from the wrapping key, so what it stores
// cannot open the vault it keeps.
class EncryptionService
{
public:
    explicit EncryptionService(SecureFileStorage& store);

    // Argon2id (1 lane, 19456 KiB, 2 passes) of the password as typed, salted
    // with the lower-cased e-mail; runs on a worker thread. Fails with
    // "E-mail address too short" when the salt would be under 8 bytes.
    static QCoro::Task<QByteArray> deriveMasterKey(QString password, QString email);
    static QString deriveAuthHash(const QByteArray& masterKey, const QString& password);
    static QCoro::Task<QString> getAuthHash(QString password, QString email);
    // The key that wraps the vault key under the password.
    static QByteArray stretchMasterKey(const QByteArray& masterKey);
    static QString keySalt(const QString& email);

    QCoro::Task<EncryptionSetupResult> initializeForNewUser(QString password, QString email);
    // Opens the given wrapped key (stored first, with the key salt) or, given
    // none, the stored one. False on any failure; a held key stays held.
    QCoro::Task<bool> unlock(QString password, QString email, std::optional<QString> wrappedKey);
    // The same with a master key already derived from the password, so a
    // sign-in runs Argon2id once for both the hash it sends and the unlock.
    QCoro::Task<bool> unlockWithMasterKey(QByteArray masterKey, QString email,
                                          std::optional<QString> wrappedKey);
    QCoro::Task<bool> restoreFromStorage();
    // Forgets the vault key here and in the store; the wrapped key stays.
    QCoro::Task<void> lock();
    QCoro::Task<void> clearAll();
    QCoro::Task<EncryptionSetupResult> changePassword(QString newPassword, QString email);
    bool isUnlocked() const { return !m_vaultKey.isEmpty(); }

    // The payload's JSON under the vault key, its "uuid" as associated data.
    QString encryptServerData(const nlohmann::ordered_json& payload) const;
    nlohmann::ordered_json decryptServerData(const QString& blob, const QString& uuid) const;

    // 32 upper-case hex digits in 8 groups of 4.
    static QString generateRecoveryKey();
    // The lookup hash the service stores; fails with "Invalid recovery key"
    // unless the text holds exactly 32 hex digits (dashes and case ignored).
    static QString computeRecoveryKeyHash(const QString& recoveryKey);
    QString encryptVaultKeyWithRecoveryKey(const QString& recoveryKey) const;
    QCoro::Task<bool> unlockWithRecoveryKey(QString recoveryKey, QString blob);

private:
    static QByteArray recoveryKeyBytes(const QString& recoveryKey);
    static QByteArray recoveryWrapKey(const QString& recoveryKey);
    const QByteArray& requireVaultKey() const;
    QCoro::Task<void> persistVaultKey(QByteArray key);

    SecureFileStorage& m_store;
    QByteArray m_vaultKey; // empty while locked
};

} // namespace quorvanth
