/*
 * Runs the Node.js providers in a test container against a fake engine and a clock moved by hand,
 * and checks what they show and which commands they send. The fixture answers a command by its
 * first words, using fields that a test may change between two steps, so the next command meets
 * the new server state. A test connects a server, watches a provider and drains the event loop so
 * the fetch can end, then moves the clock and reads the state and the recorded calls. Connecting
 * comes first, because a provider whose server is not the connected one sends nothing.
 */
#include "core/errors/app_error.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/services/node_js_service.h"

#include "bridge_generated/api_error.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using namespace std::chrono_literals;

namespace {

class NodeJsProvidersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler reads the fixture's fields at each call, not at set-up, so a test switches
        // the server's behaviour by assigning to them. The check of failing stands first and hits
        // every command; a line that is neither of the two listing commands is answered as an
        // action.
        env.engine->answerWith(
            QStringLiteral("executeSshCommandCancellable"), [this](const FakeEngineApi::Call& call) {
                const QString line = call.args.value(QStringLiteral("command")).toString();
                if (failing)
                    return FakeEngineApi::Answer{
                        {},
                        std::make_exception_ptr(
                            bridge::ApiError(QStringLiteral("CONNECTION_FAILED"), QStringLiteral("reset")))};
                // PM2 reports no process here, so what a list holds comes from psText alone.
                if (line.startsWith(QStringLiteral("pm2 jlist")))
                    return FakeEngineApi::Answer{SshCommandResult{0, QStringLiteral("[]\n"), {}}, nullptr};
                if (line.startsWith(QStringLiteral("ps aux")))
                    return FakeEngineApi::Answer{SshCommandResult{0, psText, {}}, nullptr};
                return FakeEngineApi::Answer{SshCommandResult{actionStatus, {}, actionError}, nullptr};
            });
    }
    // The id ties the connection to the providers: those watched under key "1" get data only after
    // connectTo("1"). Returns once the connect task has ended.
    void connectTo(const char* id)
    {
        ServerModel s;
        s.id = QString::fromLatin1(id);
        s.host = QStringLiteral("h");
        s.port = 22;
        s.username = QStringLiteral("u");
        s.protocol = Protocol::sftp;
        runTask(env.container.read(serverConnectionManagerProvider.ref())->connect(s));
    }
    // One listing sends both pm2 jlist and ps aux, so counting only the latter gives one per
    // listing; actions and log fetches do not count.
    int listCommands() const
    {
        int n = 0;
        for (const auto& call : env.engine->callsOf(QStringLiteral("executeSshCommandCancellable"))) {
            const QString line = call.args.value(QStringLiteral("command")).toString();
            n += line.startsWith(QStringLiteral("ps aux")) ? 1 : 0;
        }
        return n;
    }
    // A state without a value gives an empty list too, so an empty result alone does not tell a
    // loading or failed state from a server without processes.
    static QList<qint64> pids(const AsyncValue<QList<ProcessInfo>>& v)
    {
        QList<qint64> out;
        for (const ProcessInfo& p : v.valueOrNull().value_or(QList<ProcessInfo>()))
            out << p.pid;
        return out;
    }
    // A timer that fires only starts a fetch; draining the events afterwards lets it finish,
    // unless the engine is set to manual completion.
    void advance(std::chrono::milliseconds by)
    {
        env.clock->advance(by);
        ServersContainer::drainEvents();
    }

    ServersContainer env;
    // While true, each command ends in an ApiError, as on a lost connection, and not with an exit
    // status.
    bool failing = false;
    // This status and actionError go into the answers to actions only; a listing still ends with
    // status 0.
    int actionStatus = 0;
    QString actionError;
    // One line in the column order of ps aux: the pid 11 is the second field and the command
    // starts at the eleventh.
    QString psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
};

} // namespace

TEST_F(NodeJsProvidersTest, ListRefreshesEveryFiveSecondsOnlyWhileWatched)
{
    connectTo("1");
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    EXPECT_TRUE(list->state().isLoading());
    ServersContainer::drainEvents();
    EXPECT_EQ(pids(list->state()), QList<qint64>{11});
    EXPECT_EQ(listCommands(), 1);

    psText += QStringLiteral("u 12 0 0 1 1 ? S 1 0 node /srv/x.js\n");
    // One millisecond short of the interval nothing may be sent; the next one makes it exactly 5 s
    // and starts the second listing.
    advance(4999ms);
    EXPECT_EQ(listCommands(), 1);
    advance(1ms);
    EXPECT_EQ(listCommands(), 2);
    EXPECT_EQ(pids(list->state()), (QList<qint64>{11, 12}));
    advance(5s);
    EXPECT_EQ(listCommands(), 3);

    // The dashboard goes: no command reaches the server any more.
    list = {};
    ServersContainer::drainEvents();
    EXPECT_FALSE(env.container.exists(runningProcessesProvider(QStringLiteral("1"))));
    // No timer left means that the refresh timer went with the provider. The 60 s that follow
    // would hold twelve ticks.
    EXPECT_EQ(env.clock->pendingTimers(), 0);
    advance(60s);
    EXPECT_EQ(listCommands(), 3);
}

// A listing slower than the refresh interval: the ticks that come while it
// runs start none of their own, so no backlog of listings builds up behind it.
TEST_F(NodeJsProvidersTest, TicksWhileAListingRunsStartNoOther)
{
    connectTo("1");
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    ServersContainer::drainEvents();
    ASSERT_EQ(listCommands(), 1);

    // Switched on only after the first listing has ended, so that the listing left hanging is the
    // one the tick starts.
    env.engine->setManualCompletion(true);
    advance(5s);
    ASSERT_EQ(env.engine->pendingCount(), 1) << "the tick's listing is under way";
    // These ticks, at 10, 15, 20 and 25 s, fall while the listing of the 5 s tick is still
    // unanswered.
    for (int i = 0; i < 4; ++i)
        advance(5s);
    // Answered at last: the one listing ends, and nothing queued runs after it.
    while (env.engine->pendingCount() > 0) {
        // One round is not enough: ps aux goes out only once pm2 jlist is answered, so completing
        // and draining repeat until nothing is pending.
        env.engine->completeAll();
        ServersContainer::drainEvents();
    }
    // The first listing and that of the 5 s tick; the four later ticks add none.
    EXPECT_EQ(listCommands(), 2);
    EXPECT_TRUE(list->state().hasValue());

    env.engine->setManualCompletion(false);
    advance(5s);
    EXPECT_EQ(listCommands(), 3) << "the ticks go on once the listing ended";
}

TEST_F(NodeJsProvidersTest, FailingPeriodicRefreshKeepsTheListAndTheTimer)
{
    connectTo("1");
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    ServersContainer::drainEvents();
    failing = true;
    advance(5s);
    // The failed refresh leaves no trace in the state: it is neither error nor loading and still
    // holds pid 11.
    EXPECT_EQ(list->state().kind(), AsyncValue<QList<ProcessInfo>>::Kind::data);
    EXPECT_EQ(pids(list->state()), QList<qint64>{11});

    failing = false;
    // An empty answer is a result, unlike a failure, so it has to replace the old list. That it
    // arrives also shows that the timer outlived the failed refresh.
    psText.clear();
    advance(5s);
    EXPECT_EQ(list->state().kind(), AsyncValue<QList<ProcessInfo>>::Kind::data);
    EXPECT_TRUE(pids(list->state()).isEmpty());

    // A forced refresh passes its failure on and stays loading.
    failing = true;
    EXPECT_THROW(runTask(list->forceRefresh()), bridge::ApiError);
    EXPECT_TRUE(list->state().isLoading());
}

// With no earlier list to keep, the failure itself becomes the state, and its text holds the
// engine's message.
TEST_F(NodeJsProvidersTest, FirstFetchFailureIsTheErrorValue)
{
    connectTo("1");
    failing = true;
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    ServersContainer::drainEvents();
    ASSERT_TRUE(list->state().hasError());
    EXPECT_TRUE(list->state().errorText().contains(QStringLiteral("reset")));
}

TEST_F(NodeJsProvidersTest, SuccessfulStopRebuildsTheListAtOnceAndRestartsItsTimer)
{
    connectTo("1");
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    ServersContainer::drainEvents();
    advance(3s);
    // Forgets the first listing, so the counts below start from zero at the stop.
    env.engine->clearCalls();

    psText.clear();
    auto actions = env.container.read(processActionsProvider.ref());
    runTask(actions->stopProcess(11, std::nullopt, QStringLiteral("1")));
    ServersContainer::drainEvents();
    EXPECT_EQ(listCommands(), 1);
    EXPECT_TRUE(pids(list->state()).isEmpty());
    EXPECT_EQ(actions->state().kind(), AsyncValue<std::monostate>::Kind::data);

    // The old timer would fire 2 s from here; the new one fires 5 s after the stop.
    advance(2s);
    // 3 s before the stop and 2 s after it make 5 s since the first listing: a timer left from
    // then would have raised this to 2.
    EXPECT_EQ(listCommands(), 1);
    advance(3s);
    EXPECT_EQ(listCommands(), 2);
}

TEST_F(NodeJsProvidersTest, FailedActionKeepsTheServiceReasonAndLeavesTheList)
{
    connectTo("1");
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    ServersContainer::drainEvents();
    env.engine->clearCalls();
    // The command runs but ends with status 1, a different path from a lost connection: the caller
    // gets a NodeJsActionError that holds the error text.
    actionStatus = 1;
    actionError = QStringLiteral("kill: (11) - Operation not permitted");
    auto actions = env.container.read(processActionsProvider.ref());
    try {
        runTask(actions->stopProcess(11, std::nullopt, QStringLiteral("1")));
        ADD_FAILURE() << "a refused stop succeeded";
    } catch (const NodeJsActionError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(actionError));
    }
    // The failure reaches the caller as an exception and also stays in the notifier's state.
    EXPECT_TRUE(actions->state().hasError());
    ServersContainer::drainEvents();
    EXPECT_EQ(listCommands(), 0);
}

TEST_F(NodeJsProvidersTest, AnotherServerConnectedSendsNothing)
{
    connectTo("2");
    auto caps = env.container.watch(nodeCapabilitiesProvider(QStringLiteral("1")));
    auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
    auto logs = env.container.watch(
        processLogsProvider(ProcessLogsKey{11, std::nullopt, QStringLiteral("1"), std::nullopt}));
    ServersContainer::drainEvents();
    // Capabilities report the missing connection as a value with an unsuccessful detection, not as
    // an error state; the list and the logs give empty values.
    ASSERT_TRUE(caps->state().hasValue());
    EXPECT_FALSE(caps->state().valueOrNull()->detectionSuccessful);
    EXPECT_FALSE(caps->state().valueOrNull()->pm2Available);
    EXPECT_EQ(caps->state().valueOrNull()->errorMessage, QStringLiteral("Server not connected"));
    EXPECT_TRUE(list->state().hasValue());
    EXPECT_TRUE(pids(list->state()).isEmpty());
    EXPECT_TRUE(logs->state().hasValue());
    EXPECT_TRUE(logs->state().valueOrNull()->isEmpty());

    auto actions = env.container.read(processActionsProvider.ref());
    try {
        runTask(actions->stopProcess(11, QStringLiteral("api"), QStringLiteral("1")));
        ADD_FAILURE() << "a stop on an unconnected server succeeded";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code(), ErrorCode::notConnected);
        EXPECT_STREQ(e.what(), "Exception: Server not connected");
    }
    // Passes a full refresh interval, so that a tick of the watched list would show up in the
    // calls as well.
    advance(5s);
    EXPECT_TRUE(env.engine->calls().isEmpty());
}

TEST_F(NodeJsProvidersTest, FetchEndingAfterReleaseChangesNothing)
{
    connectTo("1");
    env.engine->setManualCompletion(true);
    {
        // Both handles live only in this block, so leaving it drops them while the listing is
        // still unanswered.
        auto list = env.container.watch(runningProcessesProvider(QStringLiteral("1")));
        auto logs = env.container.watch(
            processLogsProvider(ProcessLogsKey{11, std::nullopt, QStringLiteral("1"), std::nullopt}));
        // The log fetch waits behind the listing: one command at a time.
        ASSERT_EQ(env.engine->pendingCount(), 1);
    }
    ServersContainer::drainEvents();
    // The outcomes land on released notifiers: nothing may be touched.
    while (env.engine->pendingCount() > 0) {
        env.engine->completeAll();
        ServersContainer::drainEvents();
    }
    EXPECT_FALSE(env.container.exists(runningProcessesProvider(QStringLiteral("1"))));
    EXPECT_EQ(env.clock->pendingTimers(), 0);
}

TEST_F(NodeJsProvidersTest, LogMembersAreKeyedByAllThreeParts)
{
    connectTo("1");
    // Equal keys have to give the same notifier, which is why the pointers are compared and not
    // the states.
    auto a = env.container.watch(
        processLogsProvider(ProcessLogsKey{11, std::nullopt, QStringLiteral("1"), std::nullopt}));
    auto b = env.container.watch(
        processLogsProvider(ProcessLogsKey{11, std::nullopt, QStringLiteral("1"), std::nullopt}));
    auto c = env.container.watch(
        processLogsProvider(ProcessLogsKey{11, QStringLiteral("api"), QStringLiteral("1"), std::nullopt}));
    // An empty name is not the same key as no name: an optional that holds an empty QString
    // differs from nullopt.
    auto d = env.container.watch(
        processLogsProvider(ProcessLogsKey{11, QString(), QStringLiteral("1"), std::nullopt}));
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_NE(a.get(), d.get());
    ServersContainer::drainEvents();
}
