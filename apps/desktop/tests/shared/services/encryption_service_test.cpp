/*
 * Checks the vault's encryption: keys derived from password and e-mail, the vault key wrapped
 * under the password or a recovery key, and server records sealed with the vault key. The
 * constants were made by other tools, so a changed derivation or format fails here even if the
 * service can still read its own output. Each fixture test gets a fresh store in a temporary
 * folder. Several build a second service on that store to act as a restart, which knows only what
 * was saved.
 */
#include "shared/services/encryption_service.h"

#include "shared/services/crypto_primitives.h"
#include "shared/services/secure_file_storage.h"
#include "support/fake_key_vault.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeKeyVault;
using quorvanth::testing::runTask;

namespace {

// Computed once by generate_crypto_vectors.py (libargon2 through python3-argon2,
// OpenSSL through python3-cryptography) and frozen here.
const QString kPassword = QStringLiteral("correct horse battery staple \u00fc");
// Mixed case on purpose of the tests below: the salt they expect is the lower-case form.
const QString kEmail = QStringLiteral("Alice.Example@Example.COM");
const QByteArray kMasterKey =
    QByteArray::fromHex("781d406a4a4396aec158ae9361746de49a751755eb4742a7dea174ae43844a30");
const QString kAuthHash = QStringLiteral("yvq83tz7tOc1vEdaFoefQuHEhqb8R4szrsKJkR1g+p8=");
const QByteArray kWrappingKey =
    QByteArray::fromHex("bb2fb6d5d1fb49b9b6331bc22e4b278172abaad94a5258bd455439fd04c25965");
// The vault key bytes 0x00..0x1f wrapped under the wrapping key.
const QString kVaultBlob =
    QStringLiteral("oKGio6SlpqeoqaqrjFqlr6d5iE7mPJ408A+aBrpluv/vlaF3vzxv8z3gKqfnN0r1vOeENKXYyjHbMJoP");
const QString kRecoveryKey = QStringLiteral("0123-4567-89ab-CDEF-fedc-BA98-7654-3210");
const QString kRecoveryKeyHash = QStringLiteral("hrMlYicUHioFOa8p1+X02CqwL01gbsIOWgD7UEXVJ7w=");
const QString kRecoveryBlob =
    QStringLiteral("oKGio6SlpqeoqaqrAlvH6VWNtVnpk9SJuuEm/lFDzjOp48DCP6xVJ1yCxa0bNtjSczBGDxOkTNpT9mL2");
const QString kServerUuid = QStringLiteral("6f1c2d3e-0000-4000-8000-000000000001");
const QString kServerBlob =
    QStringLiteral("oKGio6SlpqeoqaqrnToJWCyvIIVAU+HiZEik7RWBaSCih29YrD4Wq0ebRTH/RnfPnxJjDW+sNPg4WK/bN3o1OxW/"
                   "aBpjZCktlxP3cx3IpxImdxZS4p2OEkWhNjkFS68E");

// The members depend on each other from top to bottom: the store uses the folder and the keyring,
// and the service uses the store. They are destroyed in reverse, so keep this order.
struct EncryptionFixture : ::testing::Test
{
    QTemporaryDir dir;
    FakeKeyVault keyring;
    // The keyring is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that was not made with new.
    SecureFileStorage store{dir.path(), std::shared_ptr<KeyVault>(&keyring, [](KeyVault*) {})};
    EncryptionService service{store};

    std::optional<QString> stored(const char* key) { return runTask(store.read(QString::fromLatin1(key))); }
    QString serverPassword()
    {
        return QString::fromStdString(
            service.decryptServerData(kServerBlob, kServerUuid).at("password").get<std::string>());
    }
};

TEST(EncryptionGoldenVectors, DerivationsMatchIndependentTools)
{
    auto deriving = EncryptionService::deriveMasterKey(kPassword, kEmail);
    // Looked at before anything waits for the task: a derivation done on this thread would already
    // be finished when the call returns.
    EXPECT_FALSE(deriving.isReady()) << "Argon2id must not run on the calling (UI) thread";
    const QByteArray master = runTask(std::move(deriving));
    EXPECT_EQ(master.toHex(), kMasterKey.toHex());
    // The values form a chain: password and e-mail give the master key, from which come both the
    // hash for signing in and the key that wraps the vault key. If several of these checks fail,
    // start with the master key.
    EXPECT_EQ(EncryptionService::deriveAuthHash(master, kPassword), kAuthHash);
    EXPECT_EQ(EncryptionService::stretchMasterKey(master).toHex(), kWrappingKey.toHex());
    EXPECT_EQ(EncryptionService::computeRecoveryKeyHash(kRecoveryKey), kRecoveryKeyHash);
    // The letter case of the e-mail does not matter; the password's does.
    EXPECT_EQ(runTask(EncryptionService::getAuthHash(kPassword, kEmail.toLower())), kAuthHash);
    EXPECT_NE(runTask(EncryptionService::getAuthHash(kPassword.toUpper(), kEmail)), kAuthHash);
}

TEST_F(EncryptionFixture, OpensVaultAndServerBlobsMadeByIndependentTools)
{
    ASSERT_TRUE(runTask(service.unlock(kPassword, kEmail, kVaultBlob)));
    EXPECT_EQ(serverPassword(), QStringLiteral("s3cr\u00e9t"));
    EXPECT_EQ(stored("quorvanth_encrypted_sym_key"), kVaultBlob);
    // The salt is the lower-cased e-mail address in Base64, so the spelling used at sign-in does
    // not matter.
    EXPECT_EQ(stored("quorvanth_key_salt"),
              QString::fromLatin1(QByteArray("alice.example@example.com").toBase64()));
    EXPECT_EQ(stored("quorvanth_symmetric_key"),
              QString::fromLatin1(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                      "101112131415161718191a1b1c1d1e1f")
                                      .toBase64()));

    // This service never sees the password. That it reads the same server record shows that both
    // ways of unlocking lead to the same vault key.
    EncryptionService recovered(store);
    ASSERT_TRUE(runTask(recovered.unlockWithRecoveryKey(kRecoveryKey, kRecoveryBlob)));
    EXPECT_EQ(recovered.decryptServerData(kServerBlob, kServerUuid).at("password"), "s3cr\u00e9t");
}

TEST_F(EncryptionFixture, RecoveryLookupHashIsNotTheWrappingKey)
{
    ASSERT_TRUE(runTask(service.unlock(kPassword, kEmail, kVaultBlob)));
    // What the service stores (the lookup hash) must not open what it also
    // stores (the recovery-wrapped vault key).
    const QString wrapped = service.encryptVaultKeyWithRecoveryKey(kRecoveryKey);
    const QByteArray lookup = QByteArray::fromBase64(kRecoveryKeyHash.toLatin1());
    const QByteArray box = QByteArray::fromBase64(wrapped.toLatin1());
    EXPECT_FALSE(crypto::openBox(lookup, box).has_value());
    // The lookup hash is not the bare SHA-256 of the key's 16 bytes either.
    EXPECT_NE(lookup, crypto::sha256(QByteArray::fromHex("0123456789ABCDEFFEDCBA9876543210")));

    EncryptionService other(store);
    // Lower case and missing hyphens are ways a user may type the key. Both must come down to the
    // same 32 digits, or the lookup and the unlock would fail for a correct key.
    for (const QString& typed : {kRecoveryKey.toLower(), QString(kRecoveryKey).remove(QLatin1Char('-'))}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(EncryptionService::computeRecoveryKeyHash(typed), kRecoveryKeyHash);
        EXPECT_TRUE(runTask(other.unlockWithRecoveryKey(typed, wrapped)));
    }
}

TEST(EncryptionInput, RecoveryKeysNeedExactly32HexDigits)
{
    // The key differs on each call, so only its form can be checked: seven groups of four digits
    // with a hyphen and one without, 32 in all.
    const QString generated = EncryptionService::generateRecoveryKey();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^([0-9A-F]{4}-){7}[0-9A-F]{4}$")).match(generated).hasMatch())
        << generated.toStdString();
    EXPECT_NO_THROW(EncryptionService::computeRecoveryKeyHash(generated));
    // One digit too few, one too many, a letter that is not hexadecimal, and no text at all.
    for (const QString& bad : {QStringLiteral("0123-4567-89AB-CDEF-FEDC-BA98-7654-321"), // 31 digits
                               QStringLiteral("0123-4567-89AB-CDEF-FEDC-BA98-7654-32100"),
                               QStringLiteral("0123-4567-89AB-CDEF-FEDC-BA98-7654-321G"), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        // Caught by hand because the message is checked as well as the type. The failure line is
        // reached only when nothing was thrown.
        try {
            EncryptionService::computeRecoveryKeyHash(bad);
            ADD_FAILURE() << "accepted";
        } catch (const EncryptionException& e) {
            EXPECT_STREQ(e.what(), "EncryptionException: Invalid recovery key");
        }
    }
}

TEST(EncryptionInput, ShortEmailsFailInsteadOfBeingPadded)
{
    // 7 bytes lower-cased fails; 8 bytes, or 7 characters of which one takes
    // two bytes in UTF-8, is long enough.
    try {
        // Argon2 takes no salt under 8 bytes, and the salt here is the address itself. The derived
        // key is 32 bytes long whatever the length of the address.
        runTask(EncryptionService::deriveMasterKey(kPassword, QStringLiteral("A@B.CDE")));
        ADD_FAILURE() << "a 7-byte salt was accepted";
    } catch (const EncryptionException& e) {
        EXPECT_STREQ(e.what(), "EncryptionException: E-mail address too short");
    }
    EXPECT_EQ(runTask(EncryptionService::deriveMasterKey(kPassword, QStringLiteral("a@b.cdef"))).size(), 32);
    EXPECT_EQ(runTask(EncryptionService::deriveMasterKey(kPassword, QStringLiteral("\u00e9@b.cde"))).size(),
              32);
}

TEST_F(EncryptionFixture, VaultLifecycleAcrossLockWrongPasswordAndNewPassword)
{
    // Setting up a new user leaves the vault unlocked, so the record below can be encrypted
    // without an unlock.
    const EncryptionSetupResult setup = runTask(service.initializeForNewUser(kPassword, kEmail));
    EXPECT_EQ(setup.authHash, runTask(EncryptionService::getAuthHash(kPassword, kEmail)));
    const QString blob = service.encryptServerData({{"uuid", "srv-1"}, {"password", "pw"}});

    // A wrong password reports false and leaves the held key alone.
    EXPECT_FALSE(runTask(service.unlock(QStringLiteral("wrong password!"), kEmail, std::nullopt)));
    EXPECT_EQ(service.decryptServerData(blob, QStringLiteral("srv-1")).at("password"), "pw");

    // Locking removes the vault key from memory and from the store, so a restart cannot restore
    // it. The wrapped key stays behind; without it the unlock below, which passes none, could not
    // succeed.
    runTask(service.lock());
    EXPECT_FALSE(service.isUnlocked());
    EXPECT_EQ(stored("quorvanth_symmetric_key"), std::nullopt);
    EXPECT_FALSE(runTask(EncryptionService(store).restoreFromStorage()));
    ASSERT_TRUE(runTask(service.unlock(kPassword, kEmail.toUpper(), std::nullopt)));
    EXPECT_TRUE(runTask(EncryptionService(store).restoreFromStorage())) << "a restart needs no password";

    // A new password wraps the same vault key again and leaves the records as they are. That is
    // why the blob made under the old password still opens below, while the old password itself is
    // refused.
    const EncryptionSetupResult changed =
        runTask(service.changePassword(QStringLiteral("new password 123"), kEmail));
    EXPECT_EQ(stored("quorvanth_encrypted_sym_key"), changed.encryptedSymmetricKey);
    EncryptionService afterChange(store);
    EXPECT_FALSE(runTask(afterChange.unlock(kPassword, kEmail, std::nullopt)));
    ASSERT_TRUE(runTask(afterChange.unlock(QStringLiteral("new password 123"), kEmail, std::nullopt)));
    EXPECT_EQ(afterChange.decryptServerData(blob, QStringLiteral("srv-1")).at("password"), "pw");

    // Unlike lock, this removes the wrapped key and the salt too.
    runTask(service.clearAll());
    for (const char* key : {"quorvanth_symmetric_key", "quorvanth_encrypted_sym_key", "quorvanth_key_salt"})
        EXPECT_EQ(stored(key), std::nullopt) << key;
}

// A wrapped key received at sign-in is kept with its salt whether or not the
// password opens it; the vault key joins them, in the same single rewrite of
// the store, only when it opens.
TEST_F(EncryptionFixture, UnlockKeepsAReceivedWrappedKeyAndTheVaultKeyOnlyWhenItOpens)
{
    const QString file = dir.path() + QLatin1Char('/') + SecureFileStorage::kFileName;
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const std::optional<QString> salt =
        QString::fromLatin1(QByteArray("alice.example@example.com").toBase64());
    struct Case
    {
        const char* name;
        QString password;
        bool opens;
    };
    // The wrong password must come first: a failed unlock keeps a key that is already held, so
    // after the right one isUnlocked would stay true.
    for (const Case& c : {Case{"wrong password", QStringLiteral("wrong password!"), false},
                          Case{"right password", kPassword, true}}) {
        SCOPED_TRACE(c.name);
        // Old values are put in place so that the checks see them replaced, and the vault key is
        // removed so that finding one afterwards can only be the work of this unlock.
        runTask(store.writeMany({{QStringLiteral("quorvanth_encrypted_sym_key"), QStringLiteral("older")},
                                 {QStringLiteral("quorvanth_key_salt"), QStringLiteral("older")}}));
        runTask(store.remove(QStringLiteral("quorvanth_symmetric_key")));
        const QByteArray before = bytesOf(file);

        EXPECT_EQ(runTask(service.unlock(c.password, kEmail, kVaultBlob)), c.opens);
        EXPECT_EQ(service.isUnlocked(), c.opens);
        EXPECT_EQ(stored("quorvanth_encrypted_sym_key"), kVaultBlob);
        EXPECT_EQ(stored("quorvanth_key_salt"), salt);
        EXPECT_EQ(stored("quorvanth_symmetric_key").has_value(), c.opens);
        // The backup holds the file as it was before the latest rewrite. With two rewrites it
        // would hold the state between them and differ from the bytes read before.
        EXPECT_EQ(bytesOf(file + QStringLiteral(".bak")), before) << "one rewrite for all of them";
        EXPECT_EQ(runTask(EncryptionService(store).restoreFromStorage()), c.opens);
    }

    // A save that fails is an unlock that fails: no vault key held that the
    // next start would not have.
    runTask(service.lock());
    // A folder that bears the name of the temporary file keeps that file from being opened for
    // writing, so the save fails even though the password is right.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp")));
    EXPECT_FALSE(runTask(service.unlock(kPassword, kEmail, kVaultBlob)));
    EXPECT_FALSE(service.isUnlocked());
}

TEST_F(EncryptionFixture, ServerDataIsBoundToItsUuidAndNeedsAnUnlockedVault)
{
    try {
        // Nothing has unlocked the fixture's service yet, so there is no key to encrypt with.
        service.encryptServerData({{"uuid", "a"}});
        ADD_FAILURE() << "encrypted while locked";
    } catch (const EncryptionException& e) {
        EXPECT_STREQ(e.what(), "EncryptionException: Encryption not initialized");
    }
    ASSERT_TRUE(runTask(service.unlock(kPassword, kEmail, kVaultBlob)));
    try {
        service.decryptServerData(kServerBlob, QStringLiteral("another-server"));
        ADD_FAILURE() << "opened under another uuid";
    } catch (const EncryptionException& e) {
        // Only the start of the message is compared, as the reason that follows it is not fixed
        // here.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QStringLiteral("EncryptionException: Failed to decrypt server data: ")));
    }
    // A stored vault key of the wrong length is not restored.
    for (int size : {31, 33}) {
        runTask(store.write(QStringLiteral("quorvanth_symmetric_key"),
                            QString::fromLatin1(QByteArray(size, 'x').toBase64())));
        EXPECT_FALSE(runTask(EncryptionService(store).restoreFromStorage())) << size;
    }
}

} // namespace
