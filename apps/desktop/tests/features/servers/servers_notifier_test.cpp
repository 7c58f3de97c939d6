/*
 * Drives the servers notifier with a container whose cloud sync and sign-in state are replaced by
 * fakes. A change made through the notifier goes to the local list, then the tests look at three
 * places: the state the notifier holds, the calls the fake sync recorded and the fake keychain.
 * Errors take two ways: a failed push ends as a log warning, a secret the keychain refuses is
 * raised to the caller. The last test follows two providers that depend on the list.
 */
#include "features/auth/providers/is_logged_in_provider.h"
#include "features/auth/services/sync_service.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"

#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

// Keeps what would have gone to the account. A push is recorded before fail is looked at, so a
// failed push still counts as an attempt, and the exception surfaces where the returned task is
// awaited.
class RecordingSync final : public SyncService
{
public:
    QCoro::Task<bool> pushServer(ServerModel server) override
    {
        pushed << server;
        if (fail)
            throw std::runtime_error("offline");
        co_return true;
    }
    QCoro::Task<bool> deleteServerFromCloud(QString id) override
    {
        deleted << id;
        co_return true;
    }
    QList<ServerModel> pushed;
    QStringList deleted;
    bool fail = false;
};

ServerModel server(const QString& id)
{
    ServerModel s;
    s.id = id;
    s.name = QStringLiteral("S") + id;
    s.host = QStringLiteral("h");
    s.port = 22;
    s.username = QStringLiteral("u");
    // One microsecond after the epoch: a later updatedAt seen in a test can only have been stamped
    // by the code under test.
    s.updatedAt = Timestamp::fromMicrosecondsSinceEpoch(1);
    return s;
}

class ServersNotifierTest : public ::testing::Test
{
protected:
    ServersNotifierTest()
    {
        // The overrides are set before the notifier is watched, so that it finds the fakes from
        // its first read on.
        env.container.overrideWithValue(syncServiceProvider, std::static_pointer_cast<SyncService>(sync));
        // The lambda reads signedIn at the time it is called, so a test can sign in halfway
        // through.
        env.container.overrideWithValue(isLoggedInProvider,
                                        std::make_shared<IsLoggedIn>([this] { return signedIn; }));
        servers = env.container.watch(serversProvider.ref());
    }

    // Reads the state held right now without waiting, so a test has to await the load or the
    // change first.
    QStringList listedIds() const
    {
        QStringList ids;
        for (const auto& s : servers->state().requireValue())
            ids << s.id;
        return ids;
    }

    ServersContainer env;
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    bool signedIn = false;
    // Declared after env and therefore destroyed before it: the watch ends while the container
    // still exists.
    Watched<ServersNotifier> servers;
};

} // namespace

TEST_F(ServersNotifierTest, ChangesReloadAndReachTheAccountOnlyWhileSignedIn)
{
    EXPECT_TRUE(runTask(servers->future()).isEmpty());
    runTask(servers->addServer(server("1"), std::nullopt, QString()));
    EXPECT_EQ(listedIds(), QStringList{"1"});
    EXPECT_TRUE(sync->pushed.isEmpty());
    EXPECT_TRUE(env.keychain->calls().isEmpty()); // an empty password stores nothing

    signedIn = true;
    env.clock->advance(std::chrono::seconds(60));
    runTask(servers->updateServer(server("1")));
    ASSERT_EQ(sync->pushed.size(), 1);
    // The clock starts at 1767323045 seconds and moved on by 60, which gives 1767323105. The model
    // passed in carried 1, so the update set its own time, and the list and the push share that
    // one stamp.
    EXPECT_EQ(sync->pushed[0].updatedAt->microsecondsSinceEpoch(), 1767323105000000);
    EXPECT_EQ(servers->state().requireValue().at(0).updatedAt, sync->pushed[0].updatedAt);

    // A failing push is logged, not raised; the local list keeps the change.
    sync->fail = true;
    runTask(servers->addServer(server("2")));
    EXPECT_EQ(listedIds(), (QStringList{"1", "2"}));
    EXPECT_EQ(env.logs.records().last().type, QtWarningMsg);

    // The fail flag touches pushServer alone, so the deletion still gets through to the account.
    runTask(servers->removeServer("1"));
    EXPECT_EQ(listedIds(), QStringList{"2"});
    EXPECT_EQ(sync->deleted, QStringList{"1"});
}

TEST_F(ServersNotifierTest, ARefusedSecretIsRaisedAfterTheServerWasSavedAndPushed)
{
    signedIn = true;
    env.keychain->setFailWrites(true);
    // The exception comes last: by then the server is in the list and has been pushed, so a caller
    // that catches it must not treat the server as unsaved.
    EXPECT_THROW(runTask(servers->addServer(server("1"), std::nullopt, QStringLiteral("pw"))),
                 SecretNotStoredError);
    EXPECT_EQ(listedIds(), QStringList{"1"});
    EXPECT_EQ(sync->pushed.size(), 1);
}

TEST_F(ServersNotifierTest, ServerByIdFollowsTheListAndStatesIgnoreUnknownServers)
{
    // Watched before the server exists: an unknown id is a value of nullopt, not an error, and the
    // watch picks the server up once it is added.
    auto byId = env.container.watch(serverByIdProvider("2"));
    EXPECT_EQ(byId->state().requireValue(), std::nullopt);
    runTask(servers->addServer(server("2")));
    EXPECT_EQ(byId->state().requireValue()->name, QStringLiteral("S2"));

    auto states = env.container.watch(serverConnectionStatesProvider.ref());
    states->setConnectionState("unknown", ConnectionState::connected);
    EXPECT_TRUE(states->state().isEmpty());
    // Setting a state without a message clears the earlier one, so "boom" must not outlive the
    // error state.
    states->setConnectionState("2", ConnectionState::error, QStringLiteral("boom"));
    states->setConnectionState("2", ConnectionState::connected);
    EXPECT_EQ(states->state().value("2").errorMessage, std::nullopt);

    runTask(servers->clearAll());
    EXPECT_TRUE(servers->state().requireValue().isEmpty());
    EXPECT_EQ(byId->state().requireValue(), std::nullopt);
}
