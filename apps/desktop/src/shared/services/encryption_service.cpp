/*
 * Creates, wraps and unwraps the vault key and seals server data with it. A password or a recovery
 * key is first turned into a wrapping key, which opens a sealed box holding the vault key. The
 * opened key then lives in m_vaultKey, with a base64 copy in the store. Sealing and opening server
 * data need that member to be set, through initializeForNewUser, an unlock or restoreFromStorage.
 * The unlock and restore paths answer false on failure, while the other operations let exceptions
 * through, apart from lock.
 */
#include "shared/services/encryption_service.h"

#include "shared/services/crypto_primitives.h"
#include "shared/services/secure_file_storage.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace quorvanth {
namespace {

// Entry names in the secure store. Renaming one makes entries written earlier unreachable, so a
// device would no longer find its stored keys.
const QString kSymmetricKey = QStringLiteral("quorvanth_symmetric_key");
const QString kEncryptedSymKey = QStringLiteral("quorvanth_encrypted_sym_key");
const QString kKeySalt = QStringLiteral("quorvanth_key_salt");
const QString kMasterKeyHash = QStringLiteral("quorvanth_master_key_hash");

// These costs are inputs to the master key. Changing any of them gives a different key for the
// same password, so existing wrapped keys stop opening and authentication hashes no longer match.
constexpr quint32 kArgonIterations = 2;
constexpr quint32 kArgonMemoryKiB = 19456;
constexpr quint32 kArgonLanes = 1;
constexpr int kMinSaltBytes = 8;

// Strict decoding: one invalid character gives nothing instead of being skipped, so damaged text
// is told apart before any decryption is tried.
std::optional<QByteArray> fromBase64(const QString& text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString toBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A plain function, so no lambda lives in a coroutine's await expression
// (GCC 12 mishandles such temporaries).
QFuture<std::pair<QByteArray, QString>> startArgon2id(QByteArray secret, QByteArray salt)
{
    // The byte arrays are captured by value, so the worker has its own handles whatever happens to
    // the caller. Failures travel back as text in the second half of the pair, which
    // deriveMasterKey turns into an EncryptionException.
    return QtConcurrent::run([secret, salt]() -> std::pair<QByteArray, QString> {
        try {
            return {crypto::argon2id(secret, salt, kArgonIterations, kArgonMemoryKiB, kArgonLanes,
                                     crypto::kAesKeySize),
                    {}};
        } catch (const std::exception& e) {
            return {{}, QString::fromUtf8(e.what())};
        }
    });
}

} // namespace

EncryptionException::EncryptionException(const QString& message)
    : std::runtime_error(("EncryptionException: " + message).toStdString()), m_message(message)
{
}

QCoro::Task<QByteArray> EncryptionService::deriveMasterKey(QString password, QString email)
{
    // Lower-casing makes the key independent of how the e-mail was typed. The minimum counts UTF-8
    // bytes, not characters: 7 bytes are refused, 8 pass.
    const QByteArray salt = email.toLower().toUtf8();
    // libargon2 refuses shorter salts; padding would quietly weaken them.
    if (salt.size() < kMinSaltBytes)
        throw EncryptionException(QStringLiteral("E-mail address too short"));
    // Argon2id takes a noticeable moment and ~19 MiB; keep it off the UI thread.
    const QFuture<std::pair<QByteArray, QString>> running = startArgon2id(password.toUtf8(), salt);
    const std::pair<QByteArray, QString> derived = co_await running;
    if (!derived.second.isEmpty())
        throw EncryptionException(derived.second);
    co_return derived.first;
}

// One PBKDF2 round with the master key as secret and the password as salt; the slow work was
// already done by Argon2id. The 32 bytes become 44 base64 characters.
QString EncryptionService::deriveAuthHash(const QByteArray& masterKey, const QString& password)
{
    return toBase64(crypto::pbkdf2Sha256(masterKey, password.toUtf8(), 1, crypto::kAesKeySize));
}

QCoro::Task<QString> EncryptionService::getAuthHash(QString password, QString email)
{
    const QByteArray masterKey = co_await deriveMasterKey(password, email);
    co_return deriveAuthHash(masterKey, password);
}

// The "enc" label is part of the derivation, so changing it would leave existing wrapped keys
// unopenable.
QByteArray EncryptionService::stretchMasterKey(const QByteArray& masterKey)
{
    return crypto::hkdfSha256(masterKey, {}, QByteArrayLiteral("enc"), crypto::kAesKeySize);
}

// Must encode the same bytes that deriveMasterKey uses as salt, so both lower-case the e-mail in
// the same way.
QString EncryptionService::keySalt(const QString& email)
{
    return toBase64(email.toLower().toUtf8());
}

EncryptionService::EncryptionService(SecureFileStorage& store) : m_store(store) {}

// The vault key is random and not derived from the password, which is what lets changePassword
// rewrap it later. Its sealed form is 12 + 32 + 16 = 60 bytes, or 80 base64 characters.
QCoro::Task<EncryptionSetupResult> EncryptionService::initializeForNewUser(QString password, QString email)
{
    const QByteArray masterKey = co_await deriveMasterKey(password, email);
    const QByteArray vaultKey = crypto::randomBytes(crypto::kAesKeySize);
    EncryptionSetupResult result;
    result.encryptedSymmetricKey = toBase64(crypto::sealBox(stretchMasterKey(masterKey), vaultKey));
    result.authHash = deriveAuthHash(masterKey, password);
    result.keySalt = keySalt(email);
    // The wrapped key, its salt and the key itself in one rewrite of the store.
    QList<QPair<QString, QString>> entries;
    entries.append({kEncryptedSymKey, result.encryptedSymmetricKey});
    entries.append({kKeySalt, result.keySalt});
    entries.append({kSymmetricKey, toBase64(vaultKey)});
    co_await m_store.writeMany(std::move(entries));
    // Set only after the store write has finished; if that throws, the member keeps its former
    // value and the caller gets the exception.
    m_vaultKey = vaultKey;
    co_return result;
}

QCoro::Task<bool> EncryptionService::unlock(QString password, QString email,
                                            std::optional<QString> wrappedKey)
{
    QByteArray masterKey;
    try {
        // A derivation failure, such as a too short e-mail, ends here as false, before the store
        // is touched.
        masterKey = co_await deriveMasterKey(password, email);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return co_await unlockWithMasterKey(masterKey, email, wrappedKey);
}

QCoro::Task<bool> EncryptionService::unlockWithMasterKey(QByteArray masterKey, QString email,
                                                         std::optional<QString> wrappedKey)
{
    try {
        std::optional<QString> blob = wrappedKey;
        if (!blob) {
            blob = co_await m_store.read(kEncryptedSymKey);
            if (!blob)
                co_return false;
        }
        std::optional<QByteArray> vaultKey;
        // Text that is not base64 leaves vaultKey empty and so counts the same as a box whose tag
        // does not match.
        if (const std::optional<QByteArray> box = fromBase64(*blob))
            vaultKey = crypto::openBox(stretchMasterKey(masterKey), *box);
        // An authentic box could still hold something of another length; only 32 bytes are
        // accepted as a vault key.
        const bool opened = vaultKey && vaultKey->size() == crypto::kAesKeySize;
        // A received wrapped key is kept with its salt even when it does not
        // open; when it does, the key itself goes into the same rewrite.
        QList<QPair<QString, QString>> entries;
        if (wrappedKey) {
            entries.append({kEncryptedSymKey, *wrappedKey});
            entries.append({kKeySalt, keySalt(email)});
        }
        if (opened)
            entries.append({kSymmetricKey, toBase64(*vaultKey)});
        co_await m_store.writeMany(std::move(entries));
        if (!opened)
            co_return false;
        // Reached only once the store has been rewritten, so a failed write answers false and
        // leaves the held key as it was.
        m_vaultKey = *vaultKey;
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// A key already in memory wins and the store is not read. Otherwise the stored copy must decode to
// exactly 32 bytes; a missing or malformed entry means the password is needed.
QCoro::Task<bool> EncryptionService::restoreFromStorage()
{
    if (isUnlocked())
        co_return true;
    try {
        const std::optional<QString> stored = co_await m_store.read(kSymmetricKey);
        if (!stored || stored->isEmpty())
            co_return false;
        const std::optional<QByteArray> key = fromBase64(*stored);
        if (!key || key->size() != crypto::kAesKeySize)
            co_return false;
        m_vaultKey = *key;
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<void> EncryptionService::lock()
{
    // Memory is cleared before the first wait, so isUnlocked() is false at once, even if removing
    // the stored copy takes time or fails.
    m_vaultKey.clear();
    try {
        co_await m_store.remove(kSymmetricKey);
    } catch (const std::exception&) {
        // Locking must not fail; the next start still asks for the password
        // once the store is writable again.
    }
}

// Unlike lock, this also drops the wrapped key and lets a removal error reach the caller; entries
// later in the list are then not removed.
QCoro::Task<void> EncryptionService::clearAll()
{
    m_vaultKey.clear();
    for (const QString& key : {kSymmetricKey, kEncryptedSymKey, kKeySalt, kMasterKeyHash})
        co_await m_store.remove(key);
}

QCoro::Task<EncryptionSetupResult> EncryptionService::changePassword(QString newPassword, QString email)
{
    // A copy, not a reference: the coroutine suspends below, and a lock() in the meantime would
    // empty the member. The vault key itself stays the same, so data sealed under it remains
    // readable and only its wrapping changes.
    const QByteArray vaultKey = requireVaultKey();
    const QByteArray masterKey = co_await deriveMasterKey(newPassword, email);
    EncryptionSetupResult result;
    result.encryptedSymmetricKey = toBase64(crypto::sealBox(stretchMasterKey(masterKey), vaultKey));
    result.authHash = deriveAuthHash(masterKey, newPassword);
    result.keySalt = keySalt(email);
    co_await m_store.write(kEncryptedSymKey, result.encryptedSymmetricKey);
    co_return result;
}

QString EncryptionService::encryptServerData(const nlohmann::ordered_json& payload) const
{
    const QByteArray& vaultKey = requireVaultKey();
    QByteArray uuid;
    // The uuid binds the blob to its server: decryptServerData must be given the same one or
    // authentication fails. A missing or non-string uuid leaves the associated data empty.
    if (const auto it = payload.find("uuid"); it != payload.end() && it->is_string())
        uuid = QByteArray::fromStdString(it->get<std::string>());
    return toBase64(crypto::sealBox(vaultKey, QByteArray::fromStdString(payload.dump()), uuid));
}

nlohmann::ordered_json EncryptionService::decryptServerData(const QString& blob, const QString& uuid) const
{
    const QByteArray& vaultKey = requireVaultKey();
    auto fail = [](const QString& why) {
        return EncryptionException(QStringLiteral("Failed to decrypt server data: ") + why);
    };
    const std::optional<QByteArray> box = fromBase64(blob);
    if (!box)
        throw fail(QStringLiteral("not base64"));
    const std::optional<QByteArray> plain = crypto::openBox(vaultKey, *box, uuid.toUtf8());
    if (!plain)
        throw fail(QStringLiteral("authentication failed"));
    // With exceptions turned off, a parse error yields a discarded value, which is not an object,
    // so the check below covers both malformed JSON and other JSON types.
    nlohmann::ordered_json json =
        nlohmann::ordered_json::parse(plain->constData(), plain->constData() + plain->size(), nullptr, false);
    if (!json.is_object())
        throw fail(QStringLiteral("not a JSON object"));
    return json;
}

// 16 random bytes give 32 hex digits; with 7 dashes between the groups the text is 39 characters
// long.
QString EncryptionService::generateRecoveryKey()
{
    const QString hex = QString::fromLatin1(crypto::randomBytes(16).toHex()).toUpper();
    QStringList groups;
    for (int i = 0; i < hex.size(); i += 4)
        groups << hex.mid(i, 4);
    return groups.join(QLatin1Char('-'));
}

// Normalises before matching, so a key typed in lower case or without dashes yields the same 16
// bytes as the generated form.
QByteArray EncryptionService::recoveryKeyBytes(const QString& recoveryKey)
{
    static const QRegularExpression thirtyTwoHexDigits(QStringLiteral("^[0-9A-F]{32}$"));
    QString digits = recoveryKey;
    digits.remove(QLatin1Char('-'));
    digits = digits.toUpper();
    if (!thirtyTwoHexDigits.match(digits).hasMatch())
        throw EncryptionException(QStringLiteral("Invalid recovery key"));
    return QByteArray::fromHex(digits.toLatin1());
}

// The "recovery-id" label keeps this output apart from recoveryWrapKey, which feeds the same bytes
// in under "recovery-wrap". Both labels must stay fixed for stored hashes and blobs to keep
// matching.
QString EncryptionService::computeRecoveryKeyHash(const QString& recoveryKey)
{
    return toBase64(crypto::hkdfSha256(recoveryKeyBytes(recoveryKey), {}, QByteArrayLiteral("recovery-id"),
                                       crypto::kAesKeySize));
}

QByteArray EncryptionService::recoveryWrapKey(const QString& recoveryKey)
{
    return crypto::hkdfSha256(recoveryKeyBytes(recoveryKey), {}, QByteArrayLiteral("recovery-wrap"),
                              crypto::kAesKeySize);
}

// Throws while locked, and also when the recovery key is malformed.
QString EncryptionService::encryptVaultKeyWithRecoveryKey(const QString& recoveryKey) const
{
    const QByteArray& vaultKey = requireVaultKey();
    return toBase64(crypto::sealBox(recoveryWrapKey(recoveryKey), vaultKey));
}

QCoro::Task<bool> EncryptionService::unlockWithRecoveryKey(QString recoveryKey, QString blob)
{
    try {
        const std::optional<QByteArray> box = fromBase64(blob);
        if (!box)
            co_return false;
        const std::optional<QByteArray> vaultKey = crypto::openBox(recoveryWrapKey(recoveryKey), *box);
        if (!vaultKey || vaultKey->size() != crypto::kAesKeySize)
            co_return false;
        // Stored first, held second, as in the password unlock. The password-wrapped entry is not
        // touched.
        co_await persistVaultKey(*vaultKey);
        m_vaultKey = *vaultKey;
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Returns a reference to the member itself, so a caller that suspends must take a copy.
const QByteArray& EncryptionService::requireVaultKey() const
{
    if (m_vaultKey.isEmpty())
        throw EncryptionException(QStringLiteral("Encryption not initialized"));
    return m_vaultKey;
}

QCoro::Task<void> EncryptionService::persistVaultKey(QByteArray key)
{
    co_await m_store.write(kSymmetricKey, toBase64(key));
}

} // namespace quorvanth
