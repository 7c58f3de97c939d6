// The Node.js service end to end: the real engine and the local sshd, whose
// Node.js user has stand-in node, npm and pm2 (tests/servers/node-standins)
// ahead of the real ps, kill, nohup and sleep.

#include "app/wiring/node_js_wiring.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/services/node_js_service.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/local_processes.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvanth;
using quorvanth::testing::processRunning;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::waitUntil;

namespace {

QString processes(const QString& user)
{
    QProcess ps;
    ps.start(QStringLiteral("ps"),
             {QStringLiteral("-u"), user, QStringLiteral("-o"), QStringLiteral("pid=,args=")});
    ps.waitForFinished(10000);
    return QString::fromUtf8(ps.readAllStandardOutput());
}

// ps lists every user's node processes, other test runs' too.
bool ownedBy(qint64 pid, const QString& user)
{
    return QFileInfo(QStringLiteral("/proc/%1").arg(pid)).owner() == user;
}

template <class T> QString failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

class NodeJsE2e : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto env = readRunningServersEnv();
        user = env.at(QStringLiteral("USER_NODE"));
        home = env.at(QStringLiteral("HOME_NODE"));
        server = {QStringLiteral("127.0.0.1"),
                  env.at(QStringLiteral("SSH_PORT")).toInt(),
                  QStringLiteral("sftp"),
                  user,
                  env.at(QStringLiteral("PASSWORD")),
                  std::nullopt,
                  std::nullopt};
        QProcess keygen;
        keygen.start(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                      QStringLiteral("-f"), env.at(QStringLiteral("HOST_KEY_PUB"))});
        keygen.waitForFinished(10000);
        fingerprint = QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
        runTask(realEngineApi()->trustHost(server.host, server.port, QStringLiteral("ssh"), fingerprint));
        app = home + QStringLiteral("/it's app.js");
        QFile f(app);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("console.log('hi')\n");
    }

    QString user;
    QString home;
    QString app;
    QString fingerprint;
    bridge::ConnectionArgs server;
    NodeJsService service{realEngineApi(), std::make_shared<SystemClock>()};
};

} // namespace

TEST_F(NodeJsE2e, DetectionListingActionsAndLogsWithTheirFailures)
{
    const NodeCapabilities caps = runTask(service.detectCapabilities(server));
    EXPECT_TRUE(caps.detectionSuccessful) << caps.toString().toStdString();
    EXPECT_EQ(caps.nodeVersion, QStringLiteral("v20.11.0"));
    EXPECT_EQ(caps.npmVersion, QStringLiteral("10.2.4"));
    EXPECT_EQ(caps.pm2Version, QStringLiteral("5.3.1"));
    EXPECT_TRUE(caps.nodePath && caps.nodePath->endsWith(QStringLiteral("node-standins/node")));

    // Under PM2; the same name again is refused, and says so.
    runTask(service.startProcess(app, QStringLiteral("api"), home,
                                 {QStringLiteral("--port"), QStringLiteral("3000")}, server));
    EXPECT_TRUE(failureOf(service.startProcess(app, QStringLiteral("api"), home, {}, server))
                    .contains(QStringLiteral("Script already launched")));
    EXPECT_TRUE(
        failureOf(service.startProcess(home + QStringLiteral("/none.js"), std::nullopt, {}, {}, server))
            .contains(QStringLiteral("Script not found")));

    // In the background: the id is the running script's, and ps lists it.
    const std::optional<qint64> pid = runTask(service.startProcessNohup(app, home, std::nullopt, server));
    ASSERT_TRUE(pid);
    EXPECT_TRUE(processRunning(*pid));
    EXPECT_TRUE(
        failureOf(service.startProcessNohup(home + QStringLiteral("/missing.js"), home, std::nullopt, server))
            .contains(QStringLiteral("ended at once")));

    const QList<ProcessInfo> list = runTask(service.listProcesses(server));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.at(0).pm2Name, QStringLiteral("api"));
    EXPECT_EQ(list.at(0).status, ProcessStatus::online);
    const auto plain =
        std::find_if(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == *pid; });
    ASSERT_NE(plain, list.end()) << processes(user).toStdString();
    EXPECT_EQ(plain->script, app.section(QLatin1Char(' '), -1)) << "ps splits the path at its blank";

    const QList<LogEntry> logs = runTask(service.getProcessLogs(0, QStringLiteral("api"), server));
    ASSERT_EQ(logs.size(), 3);
    EXPECT_EQ(logs.at(1).message, QStringLiteral("Server listening on 3000"));
    EXPECT_EQ(logs.at(2).message, QStringLiteral("2024-02-30T10:15:31: Error: impossible day"));
    EXPECT_EQ(logs.at(2).level, NodeLogLevel::error);

    // Failures of stop and restart are failures.
    EXPECT_TRUE(
        failureOf(service.stopProcess(1, std::nullopt, server)).contains(QStringLiteral("not permitted")));
    EXPECT_TRUE(failureOf(service.restartProcess(1, QStringLiteral("nope"), server))
                    .contains(QStringLiteral("nope not found")));
    EXPECT_TRUE(failureOf(service.stopProcess(0, std::nullopt, server)).contains(QStringLiteral("Refusing")));

    runTask(service.restartProcess(0, QStringLiteral("api"), server));
    runTask(service.stopProcess(0, QStringLiteral("api"), server));
    runTask(service.stopProcess(*pid, std::nullopt, server));
    EXPECT_TRUE(waitUntil([&] { return !processRunning(*pid); }, 20000));
}

TEST_F(NodeJsE2e, DashboardProvidersDetectListStartStopAndReadLogs)
{
    ProviderContainer container;
    auto keychain = std::make_shared<InMemoryKeychainService>();
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    container.overrideWithValue<TimerSource>(timerSourceProvider, clock);
    ServerModel s;
    s.id = QStringLiteral("node");
    s.host = server.host;
    s.port = server.port;
    s.username = server.username;
    s.protocol = Protocol::sftp;
    runTask(keychain->storePassword(s.id, server.password));
    runTask(container.read(serverConnectionManagerProvider.ref())->connect(s));

    auto caps = container.watch(nodeCapabilitiesProvider(s.id));
    auto list = container.watch(runningProcessesProvider(s.id));
    ASSERT_TRUE(waitUntil([&] { return caps->state().hasValue() && !list->state().isLoading(); }));
    EXPECT_TRUE(caps->state().valueOrNull()->pm2Available);
    ASSERT_TRUE(list->state().hasValue()) << list->state().errorText().toStdString();

    auto actions = container.read(processActionsProvider.ref());
    runTask(actions->startProcessNohup(home, std::nullopt, app, s.id));
    ASSERT_TRUE(waitUntil([&] {
        const auto& v = list->state().valueOrNull();
        return !list->state().isLoading() && v &&
               std::any_of(v->begin(), v->end(),
                           [&](const ProcessInfo& p) { return !p.pm2Name && ownedBy(p.pid, user); });
    }));
    qint64 pid = 0;
    for (const ProcessInfo& p : *list->state().valueOrNull()) {
        if (!p.pm2Name && ownedBy(p.pid, user))
            pid = p.pid;
    }
    ASSERT_TRUE(processRunning(pid));

    runTask(actions->startProcess(home, QStringLiteral("web"), app, s.id, {}));
    auto logs =
        container.watch(processLogsProvider(ProcessLogsKey{0, QStringLiteral("web"), s.id, std::nullopt}));
    ASSERT_TRUE(waitUntil([&] { return !logs->state().isLoading(); }));
    ASSERT_TRUE(logs->state().hasValue()) << logs->state().errorText().toStdString();
    EXPECT_FALSE(logs->state().valueOrNull()->isEmpty());

    runTask(actions->stopProcess(pid, std::nullopt, s.id));
    runTask(actions->stopProcess(0, QStringLiteral("web"), s.id));
    EXPECT_TRUE(waitUntil([&] { return !processRunning(pid); }, 20000));
}

// The dashboard's providers left open: detection, the first listing, and
// rounds of the 5-second refresh overlapped by a forced one, a new detection
// and a log fetch, all over one SSH login. A proxy in front of sshd counts
// the connections, and is a server the engine's pool has never seen.
TEST_F(NodeJsE2e, DashboardProvidersLogInOnceWhileTheyRefresh)
{
    const auto env = readRunningServersEnv();
    QTemporaryDir dir;
    const QString count = dir.filePath(QStringLiteral("connections"));
    QProcess proxy;
    proxy.start(QStringLiteral("/usr/bin/python3"),
                {env.at(QStringLiteral("SERVERS_DIR")) + QStringLiteral("/tcp_proxy.py"),
                 env.at(QStringLiteral("SSH_PORT")), QStringLiteral("--count-file"), count});
    ASSERT_TRUE(proxy.waitForReadyRead(20000)) << proxy.readAllStandardError().toStdString();
    const int proxyPort = QString::fromUtf8(proxy.readLine()).trimmed().toInt();
    ASSERT_GT(proxyPort, 0);
    runTask(realEngineApi()->trustHost(server.host, proxyPort, QStringLiteral("ssh"), fingerprint));

    ProviderContainer container;
    auto keychain = std::make_shared<InMemoryKeychainService>();
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    container.overrideWithValue<TimerSource>(timerSourceProvider, clock);
    ServerModel s;
    s.id = QStringLiteral("node-once");
    s.host = server.host;
    s.port = proxyPort;
    s.username = server.username;
    s.protocol = Protocol::sftp;
    runTask(keychain->storePassword(s.id, server.password));
    runTask(container.read(serverConnectionManagerProvider.ref())->connect(s));

    auto caps = container.watch(nodeCapabilitiesProvider(s.id));
    auto list = container.watch(runningProcessesProvider(s.id));
    int listChanges = 0;
    QObject::connect(list.get(), &NotifierBase::changed, [&] { ++listChanges; });
    ASSERT_TRUE(waitUntil([&] { return caps->state().hasValue() && !list->state().isLoading(); }));
    ASSERT_TRUE(caps->state().valueOrNull()->detectionSuccessful)
        << caps->state().valueOrNull()->toString().toStdString();
    ASSERT_TRUE(list->state().hasValue()) << list->state().errorText().toStdString();

    for (qint64 round = 1; round <= 3; ++round) {
        const int before = listChanges;
        clock->advance(RunningProcessesNotifier::kRefreshInterval);
        auto logs =
            container.watch(processLogsProvider(ProcessLogsKey{round, std::nullopt, s.id, std::nullopt}));
        auto detecting = caps->refresh();
        auto forcing = list->forceRefresh();
        // The periodic fetch's answer, then the forced one's loading and answer.
        ASSERT_TRUE(waitUntil([&] {
            return listChanges == before + 3 && caps->state().hasValue() && !logs->state().isLoading();
        })) << "round "
            << round;
        runTask(std::move(detecting));
        runTask(std::move(forcing));
        EXPECT_TRUE(list->state().hasValue()) << list->state().errorText().toStdString();
        EXPECT_TRUE(caps->state().valueOrNull()->detectionSuccessful);
        ASSERT_TRUE(logs->state().hasValue()) << logs->state().errorText().toStdString();
        EXPECT_EQ(logs->state().valueOrNull()->value(0).message,
                  QStringLiteral("No logs available for PID %1").arg(round));
    }

    QFile connections(count);
    ASSERT_TRUE(connections.open(QIODevice::ReadOnly));
    EXPECT_EQ(connections.readAll().toStdString(), "1") << "SSH logins of the dashboard's providers";
    proxy.kill();
    proxy.waitForFinished(10000);
}

// A listing slower than the refresh, one that hangs, and the dashboard's
// list let go while one hangs, over the real engine and sshd. The stand-in
// pm2 holds `jlist` while a gate file exists, and the stand-ins note every
// pm2 and ps call they receive, so the test reads what reached the server.
// Time is a hand-driven clock for the ticks and the commands' deadline.
TEST_F(NodeJsE2e, SlowAndHungListingsNeitherPileUpNorHoldActionsNorOutliveTheList)
{
    ProviderContainer container;
    auto keychain = std::make_shared<InMemoryKeychainService>();
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    container.overrideWithValue<TimerSource>(timerSourceProvider, clock);
    ServerModel s;
    s.id = QStringLiteral("node-slow");
    s.host = server.host;
    s.port = server.port;
    s.username = server.username;
    s.protocol = Protocol::sftp;
    runTask(keychain->storePassword(s.id, server.password));
    runTask(container.read(serverConnectionManagerProvider.ref())->connect(s));
    const std::shared_ptr<NodeJsService> nodeJs = container.read(nodeJsServiceProvider.ref());
    const NodeJsContext context = nodeJsContextFor(container, s.id);
    auto actions = container.read(processActionsProvider.ref());
    runTask(actions->startProcess(home, QStringLiteral("gated"), app, s.id, {}));

    const QString log = home + QStringLiteral("/commands.log");
    const QString gate = home + QStringLiteral("/jlist.gate");
    const auto sent = [&] {
        QFile f(log);
        QStringList lines;
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines;
    };
    const auto listings = [&] { return sent().filter(QStringLiteral("pm2 jlist")).size(); };
    const auto closeGate = [&] { return QFile(gate).open(QIODevice::WriteOnly); };
    // Nothing sent by then is still on its way: the queue of the server is
    // first in, first out, and this goes through it last.
    const auto drainQueue = [&] { runTask(nodeJs->detectCapabilities(*context.connectedArgs())); };
    // A listing still running on the server, or one that was stopped but not yet ended.
    const auto jlistRunning = [&] { return processes(user).contains(QStringLiteral("pm2 jlist")); };
    QFile::remove(log);
    const int timersBefore = clock->pendingTimers();

    // Slow: the first listing takes 12 s; the ticks at 5 and 10 s start no other.
    ASSERT_TRUE(closeGate());
    auto list = container.watch(runningProcessesProvider(s.id));
    ASSERT_TRUE(waitUntil([&] { return listings() == 1; }));
    clock->advance(std::chrono::seconds(12));
    QFile::remove(gate);
    ASSERT_TRUE(waitUntil([&] { return !list->state().isLoading(); }));
    ASSERT_TRUE(list->state().hasValue()) << list->state().errorText().toStdString();
    drainQueue();
    EXPECT_EQ(sent(), (QStringList{QStringLiteral("pm2 jlist"), QStringLiteral("ps aux"),
                                   QStringLiteral("pm2 --version")}));

    // Hung: the tick at 15 s starts a listing that never answers; a stop
    // waits behind it until its deadline, when it is ended on the server.
    QFile::remove(log);
    ASSERT_TRUE(closeGate());
    clock->advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return listings() == 1; }));
    auto stopping = actions->stopProcess(0, QStringLiteral("gated"), s.id);
    clock->advance(NodeJsService::kCommandDeadline);
    runTask(std::move(stopping));
    EXPECT_TRUE(waitUntil([&] { return !sent().filter(QStringLiteral("pm2 stop")).isEmpty(); }));
    QFile state(home + QStringLiteral("/.pm2-standin/gated"));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    EXPECT_TRUE(state.readAll().contains(" stopped ")) << "the stop ran after the hung listing";
    EXPECT_EQ(sent().filter(QStringLiteral("ps aux")).size(), 0) << "the stopped listing sent its ps";

    // The stop's own new listing hangs too: past its deadline the list's
    // state is that failure, which the dashboard shows.
    ASSERT_TRUE(waitUntil([&] { return listings() == 2; }));
    clock->advance(NodeJsService::kCommandDeadline);
    ASSERT_TRUE(waitUntil([&] { return list->state().hasError(); }));
    EXPECT_TRUE(list->state().errorText().contains(QStringLiteral("did not end within 30 s")))
        << list->state().errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !jlistRunning(); }));

    // Let go while a tick's listing hangs: it is ended on the server, no tick
    // or deadline is left, and nothing more is sent.
    clock->advance(RunningProcessesNotifier::kRefreshInterval);
    ASSERT_TRUE(waitUntil([&] { return listings() == 3; }));
    list = {};
    EXPECT_FALSE(container.exists(runningProcessesProvider(s.id)));
    ASSERT_TRUE(waitUntil([&] { return !jlistRunning(); }));
    // The stopped listing's deadline goes with its answer; the ticks went at once.
    EXPECT_TRUE(waitUntil([&] { return clock->pendingTimers() == timersBefore; }));
    clock->advance(std::chrono::minutes(1));
    QFile::remove(gate);
    drainQueue();
    const QStringList all = sent();
    EXPECT_EQ(all.mid(all.lastIndexOf(QStringLiteral("pm2 jlist")) + 1),
              QStringList{QStringLiteral("pm2 --version")});
    EXPECT_EQ(listings(), 3);
    EXPECT_EQ(all.filter(QStringLiteral("ps aux")).size(), 0);
}
