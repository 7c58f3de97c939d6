/*
 * Tests the repository that keeps the server list as one JSON text under the key servers_list,
 * with the secrets in a separate credential store. The tests work on both sides of it: they call
 * its methods, then read the raw text in the box, the entries of the fake keychain or the order of
 * its calls. Records that cannot be decoded drop out of the list, but the text that held them is
 * copied to another key before it is overwritten. The container's manual clock decides the names
 * of those copies and the stamped times.
 */
#include "features/servers/repositories/servers_repository.h"

#include "core/storage/key_value_box.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

ServerModel storedServer(const QString& id, const QString& name = QStringLiteral("s"))
{
    ServerModel s;
    s.id = id;
    s.name = name;
    s.host = QStringLiteral("h");
    s.port = 22;
    s.username = QStringLiteral("u");
    return s;
}

// Keeps the order of the list, since several tests check the position as well as the presence of a
// server.
QStringList ids(const QList<ServerModel>& servers)
{
    QStringList out;
    for (const auto& s : servers)
        out << s.id;
    return out;
}

class ServersRepositoryTest : public ::testing::Test
{
protected:
    ServersContainer env;
    // Initialised from env, so env has to stay declared above it.
    std::shared_ptr<ServersRepository> repo = env.container.read(serversRepositoryProvider.ref());
    // Reads the box directly, past the repository, to see what was really written; a missing key
    // gives an empty string.
    QString storedText()
    {
        return env.serversBox().getString(QStringLiteral("servers_list")).value_or(QString());
    }
};

} // namespace

TEST_F(ServersRepositoryTest, SavesReplaceInPlaceAndAppendNewIds)
{
    EXPECT_TRUE(runTask(repo->getAllServers()).isEmpty());
    runTask(repo->saveServer(storedServer("a")));
    runTask(repo->saveServer(storedServer("b")));
    runTask(repo->saveServer(storedServer("c")));
    // The id decides, not the name: the second "b" takes the place of the first at index 1 instead
    // of moving to the end.
    runTask(repo->saveServer(storedServer("b", "renamed")));
    const auto all = runTask(repo->getAllServers());
    EXPECT_EQ(ids(all), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(all[1].name, QStringLiteral("renamed"));
    EXPECT_EQ(runTask(repo->getServer("c"))->id, QStringLiteral("c"));
    EXPECT_FALSE(runTask(repo->getServer("zz")).has_value());

    // Deleting an id that is not there leaves the list as it is and raises nothing.
    runTask(repo->deleteServer("zz"));
    EXPECT_EQ(ids(runTask(repo->getAllServers())), (QStringList{"a", "b", "c"}));
}

TEST_F(ServersRepositoryTest, SecretsGoToTheCredentialStoreBeforeTheListAndAreDeletedBeforeIt)
{
    ServerModel s = storedServer("1");
    // This value is set on the model but not passed as an argument, so it must turn up neither in
    // the list nor in place of "pass phrase".
    s.privateKeyPassphrase = QStringLiteral("in-memory");
    // The list written by the save must not exist before the secrets do.
    env.keychain->clearCalls();
    runTask(repo->saveServerWithPassword(s, QStringLiteral("pw"), QStringLiteral("pass phrase")));
    EXPECT_EQ(env.keychain->calls(), (QStringList{"storePassword 1", "storeKeyPassphrase 1"}));
    EXPECT_FALSE(storedText().contains(QStringLiteral("pw")));
    EXPECT_FALSE(storedText().contains(QStringLiteral("privateKeyPassphrase")));
    EXPECT_FALSE(storedText().contains(QStringLiteral("in-memory")));

    // Empty or missing secrets leave the stored ones alone.
    env.keychain->clearCalls();
    // The null password causes no call at all, so "pw" from the first save is still stored while
    // the passphrase is replaced.
    runTask(repo->saveServerWithPassword(s, QString(), QStringLiteral("new phrase")));
    EXPECT_EQ(env.keychain->calls(), (QStringList{"storeKeyPassphrase 1"}));
    EXPECT_EQ(env.keychain->entries().value("quorvanth_server_1"), QStringLiteral("pw"));

    env.keychain->clearCalls();
    runTask(repo->deleteServer("1"));
    EXPECT_EQ(env.keychain->calls(), (QStringList{"deletePassword 1", "deleteKeyPassphrase 1"}));
    EXPECT_TRUE(env.keychain->entries().isEmpty());
    // Deleting the last server leaves an empty list under the key, unlike clearAll, which removes
    // the key itself.
    EXPECT_EQ(storedText(), QStringLiteral("[]"));
}

TEST_F(ServersRepositoryTest, ARefusedSecretIsReportedAndTheServerStaysSaved)
{
    env.keychain->setFailWrites(true);
    // The error reports the lost secret only; the server itself can still be read back afterwards.
    EXPECT_THROW(
        runTask(repo->saveServerWithPassword(storedServer("1", "Prod"), QStringLiteral("pw"), std::nullopt)),
        SecretNotStoredError);
    EXPECT_EQ(ids(runTask(repo->getAllServers())), QStringList{"1"});
}

TEST_F(ServersRepositoryTest, UnreadableRecordsAreSkippedAndKeptAsideBeforeTheNextWrite)
{
    LogCapture log;
    // The first record is refused for its protocol scp, the second is complete. One bad record
    // must not take its neighbour with it.
    const QString stored = QStringLiteral(
        R"([{"id":"b","name":"B","protocol":"scp","host":"h","port":22,"username":"u","authMethod":"password"},)"
        R"({"id":"a","name":"A","protocol":"sftp","host":"h","port":22,"username":"u","authMethod":"password"}])");
    env.serversBox().putString(QStringLiteral("servers_list"), stored);

    EXPECT_EQ(ids(runTask(repo->getAllServers())), QStringList{"a"});
    // Reading alone logs the problem once; the copy is made by the write that follows.
    EXPECT_EQ(log.messages("qv.servers").size(), 1);

    runTask(repo->saveServer(storedServer("c")));
    // The key is built from the clock in milliseconds. The copy is the whole earlier text,
    // including the readable record "a", which also stays in the list while "b" is gone from it.
    const QString aside = ServersRepository::unreadableKey(1767323045000);
    EXPECT_EQ(env.serversBox().getString(aside), stored);
    EXPECT_EQ(ids(runTask(repo->getAllServers())), (QStringList{"a", "c"}));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Kept the unreadable")).size(), 1);

    // Text that is not a list at all reads as empty and is kept the same way.
    env.serversBox().putString(QStringLiteral("servers_list"), QStringLiteral("{not json"));
    EXPECT_TRUE(runTask(repo->getAllServers()).isEmpty());
    // Five milliseconds give the second copy a key of its own, ending in 5005 instead of 5000, so
    // both copies can exist side by side.
    env.clock->advance(std::chrono::milliseconds(5));
    runTask(repo->saveServer(storedServer("d")));
    EXPECT_EQ(env.serversBox().getString(ServersRepository::unreadableKey(1767323045005)),
              QStringLiteral("{not json"));
}

TEST_F(ServersRepositoryTest, UpdateLastConnectedAndClearAll)
{
    runTask(repo->saveServerWithPassword(storedServer("1"), QStringLiteral("pw"), QStringLiteral("pp")));
    runTask(repo->saveServer(storedServer("2")));
    const ServerModel before = *runTask(repo->getServer("1"));
    env.clock->advance(std::chrono::seconds(10));
    runTask(repo->updateLastConnected("1"));
    // An unknown id is passed over without an error.
    runTask(repo->updateLastConnected("unknown"));
    ServerModel after = *runTask(repo->getServer("1"));
    // The start of 1767323045 seconds plus 10 is 1767323055; lastConnected and updatedAt take the
    // same stamp.
    EXPECT_EQ(after.lastConnected->microsecondsSinceEpoch(), 1767323055000000);
    EXPECT_EQ(after.updatedAt, after.lastConnected);
    // With the two times put back, comparing the whole models shows that no other field changed.
    after.lastConnected = before.lastConnected;
    after.updatedAt = before.updatedAt;
    EXPECT_EQ(after, before);

    // A copy from an earlier unreadable list may still hold server data, so clearAll has to remove
    // it too, along with the secrets.
    env.serversBox().putString(ServersRepository::unreadableKey(1), QStringLiteral("old"));
    runTask(repo->clearAll());
    EXPECT_FALSE(env.serversBox().containsKey(QStringLiteral("servers_list")));
    EXPECT_FALSE(env.serversBox().containsKey(ServersRepository::unreadableKey(1)));
    EXPECT_TRUE(env.keychain->entries().isEmpty());
    EXPECT_TRUE(runTask(repo->getAllServers()).isEmpty());
}
