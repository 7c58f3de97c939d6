/*
 * Tests SecureKeychainService on top of a real SecureFileStorage in a temporary directory, with
 * only the key vault faked. Secrets go in through the service and are stored under keys built from
 * the server id; several tests then restart, so that what they read comes from the file and not
 * from memory. The rest cover the choice between passphrase and password, and a store that cannot
 * open.
 */
#include "shared/services/secure_keychain_service.h"

#include "shared/services/secure_file_storage.h"
#include "support/fake_key_vault.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeKeyVault;
using quorvanth::testing::runTask;

namespace {

class SecureKeychainServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Kept across restart(), so the new storage gets the key that the old one used and can decrypt
    // the file.
    std::shared_ptr<FakeKeyVault> vault = std::make_shared<FakeKeyVault>();
    std::unique_ptr<SecureFileStorage> store = std::make_unique<SecureFileStorage>(dir.path(), vault);
    // Built on *store and therefore declared after it: members are destroyed in reverse order, so
    // the service goes before its storage.
    std::unique_ptr<SecureKeychainService> keychain = std::make_unique<SecureKeychainService>(*store);

    // A new process over the same files and keyring.
    void restart()
    {
        // Released first, because the next assignment destroys the storage this service was built
        // on.
        keychain.reset();
        store = std::make_unique<SecureFileStorage>(dir.path(), vault);
        keychain = std::make_unique<SecureKeychainService>(*store);
    }
};

TEST_F(SecureKeychainServiceTest, SecretsOutliveARestartUnderTheServersKeys)
{
    EXPECT_TRUE(runTask(keychain->storePassword("1700000000000", "pw-one")));
    EXPECT_TRUE(runTask(keychain->storeKeyPassphrase("1700000000000", "phrase")));
    // An empty password is a stored value, so it must come back as an empty string, while the
    // passphrase never set for this server reads as nullopt.
    EXPECT_TRUE(runTask(keychain->storePassword("other", "")));
    restart();
    EXPECT_EQ(runTask(keychain->getPassword("1700000000000")), QString("pw-one"));
    EXPECT_EQ(runTask(keychain->getKeyPassphrase("1700000000000")), QString("phrase"));
    EXPECT_EQ(runTask(keychain->getPassword("other")), QString(""));
    EXPECT_EQ(runTask(keychain->getKeyPassphrase("other")), std::nullopt);
    // Other readers of the store (the sync, older data) rely on these keys.
    EXPECT_EQ(runTask(store->read("quorvanth_server_1700000000000")), QString("pw-one"));
    EXPECT_EQ(runTask(store->read("quorvanth_server_1700000000000_keypass")), QString("phrase"));
    // Nothing in the clear on disk.
    QFile file(dir.filePath(SecureFileStorage::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw-one"));
}

TEST_F(SecureKeychainServiceTest, ReadSecretsAnswersEachServerInTheOrderAsked)
{
    // The flag picks the slot: true stores a passphrase, false a password. So c gets only a
    // passphrase and d only an empty password.
    runTask(keychain->storeSecrets(
        {{"a", false, "pw-a"}, {"a", true, "kp-a"}, {"c", true, "kp-c"}, {"d", false, ""}}));
    restart();
    using S = KeychainService::StoredSecrets;
    // Each entry holds the password and then the passphrase. The unknown b still gets an entry
    // with both missing, and a appears twice because it is asked for twice, so results can be
    // matched to ids by position.
    const QList<S> expected = {S{std::nullopt, "kp-c"}, S{"pw-a", "kp-a"}, S{}, S{"", std::nullopt},
                               S{"pw-a", "kp-a"}};
    EXPECT_EQ(runTask(keychain->readSecrets({"c", "a", "b", "d", "a"})), expected);
    EXPECT_TRUE(runTask(keychain->readSecrets({})).isEmpty());
}

TEST_F(SecureKeychainServiceTest, DeletesAreIdempotentAndDeleteAllTakesBoth)
{
    // Deleting what is not there counts as success; false is left for a store that fails, as in
    // the last test.
    EXPECT_TRUE(runTask(keychain->deletePassword("never-stored")));
    runTask(keychain->storePassword("s", "pw"));
    runTask(keychain->storeKeyPassphrase("s", "kp"));
    runTask(keychain->storePassword("keep", "pw2"));
    runTask(keychain->deleteAllCredentials("s"));
    restart();
    EXPECT_EQ(runTask(keychain->getPassword("s")), std::nullopt);
    EXPECT_EQ(runTask(keychain->getKeyPassphrase("s")), std::nullopt);
    EXPECT_EQ(runTask(keychain->getPassword("keep")), QString("pw2"));
}

TEST_F(SecureKeychainServiceTest, ResolvesThePassphraseThenThePassword)
{
    struct Case
    {
        const char* name;
        std::optional<QString> password, passphrase, expected;
    };
    const Case cases[] = {
        {"passphrase wins", "pw", "kp", "kp"},
        {"empty passphrase falls back", "pw", "", "pw"},
        {"no passphrase falls back", "pw", std::nullopt, "pw"},
        {"both empty", "", "", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, because the cases share one store and would otherwise see values
        // left by earlier ones.
        const QString id = QString::number(++n);
        if (c.password)
            runTask(keychain->storePassword(id, *c.password));
        if (c.passphrase)
            runTask(keychain->storeKeyPassphrase(id, *c.passphrase));
        // An empty value counts as missing here, unlike in getPassword: passphrase "" with
        // password "pw" gives "pw", and two empty strings give nullopt.
        EXPECT_EQ(runTask(keychain->resolveKeyPassphrase(id)), c.expected);
    }
}

TEST(SecureKeychainServiceBroken, AStoreThatCannotOpenReadsAsMissingAndRefusesWrites)
{
    QTemporaryDir dir;
    // The store's directory is a file, so the store can never open.
    const QString blocked = dir.filePath("blocked");
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The path lies below a regular file, so the directory cannot be created, whatever rights the
    // test runs with.
    SecureFileStorage store(blocked + "/inner", std::make_shared<FakeKeyVault>());
    SecureKeychainService keychain(store);
    EXPECT_FALSE(runTask(keychain.storePassword("s", "pw")));
    EXPECT_FALSE(runTask(keychain.storeKeyPassphrase("s", "kp")));
    // Single reads turn the store's error into a missing value, so a caller cannot tell the two
    // apart here.
    EXPECT_EQ(runTask(keychain.getPassword("s")), std::nullopt);
    EXPECT_EQ(runTask(keychain.resolveKeyPassphrase("s")), std::nullopt);
    EXPECT_FALSE(runTask(keychain.deletePassword("s")));
    EXPECT_NO_THROW(runTask(keychain.deleteAllCredentials("s")));
    // Like readPassword, a batch read does not pass a failure off as "no secrets".
    EXPECT_THROW(runTask(keychain.readSecrets({"s"})), SecureStorageError);
}

} // namespace
