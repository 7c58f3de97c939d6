// The transfer queue against the real engine and the local sshd of
// tests/servers: uploads and downloads side by side, and a paused or
// cancelled download whose engine transfer really stops.

#include "app/engine_log_hook.h"
#include "core/di/app_providers.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/servers/models/trust_challenge.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/services/in_memory_keychain_service.h"
#include "e2e/real_engine_support.h"
#include "support/run_task.h"

#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::SilentNotifications;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

namespace {

QByteArray randomBytes(qint64 size)
{
    QByteArray data((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator gen{quint32(size)};
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    data.truncate(size);
    return data;
}

QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

class TransfersE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = readRunningServersEnv();
        home = env.at("HOME_PASSWORD");
        boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
        boxes->openBox(QLatin1String(ServersBox::name));
        boxes->openBox(QLatin1String(TransfersBox::name));
        auto api = realEngineApi();
        useRealEngine(container, boxes, keychain, logger);

        server.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.name = QStringLiteral("e2e sftp");
        server.protocol = Protocol::sftp;
        server.host = QStringLiteral("127.0.0.1");
        server.port = env.at("SSH_PORT").toInt();
        server.username = env.at("USER_PASSWORD");
        auto repository = container.read(serversRepositoryProvider.ref());
        runTask(repository->saveServerWithPassword(server, env.at("PASSWORD"), std::nullopt));
        trustServer(*api);

        deps.logger = logger;
        deps.keychain = keychain;
        deps.servers = repository;
        deps.engine = api;
        deps.box = std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(TransfersBox::name)));
        deps.clock = std::make_shared<SystemClock>();
        deps.timers = std::make_shared<SystemTimerSource>();
        deps.notifications = std::make_shared<AppNotifications>(std::make_shared<SilentNotifications>());
        deps.keepAlive = std::make_shared<NoTransferKeepAlive>();
        clock = deps.clock;
        queue = std::make_unique<TransferQueueService>(deps, 30);
        QObject::connect(queue.get(), &TransferQueueService::transferUpdates, [this](const QList<TransferModel>& b) {
            for (const TransferModel& t : b)
                last[t.id] = t;
            mostActive = std::max(mostActive, int(queue->activeTransfers().size()));
        });
    }
    void TearDown() override
    {
        queue.reset();
        bridge::EngineLib::setLogHandler({});
    }

    void trustServer(bridge::EngineLibApi& api)
    {
        auto trusted = container.read(trustedHostsServiceProvider.ref());
        bridge::ConnectionArgs args{server.host, server.port, QStringLiteral("sftp"), server.username,
                                    env.at("PASSWORD"), std::nullopt, std::nullopt};
        const auto result = runTask(api.testConnection(args));
        if (result.success)
            return;
        const auto challenge = TrustChallenge::fromParts(result.code, result.details);
        ASSERT_TRUE(challenge) << result.message.toStdString();
        runTask(trusted->trust(challenge->host, challenge->port, challenge->trustKind(), challenge->fingerprint,
                               challenge->label()));
    }

    QString unique(const QString& stem) const
    {
        return QStringLiteral("tq-%1-%2").arg(stem, QUuid::createUuid().toString(QUuid::Id128).left(12));
    }

    // Runs the event loop until `done` holds or 120 s have passed.
    bool waitFor(const std::function<bool()>& done, int ms = 120000) { return waitUntil(done, ms); }
    // Runs the event loop for a while (for checks that something does NOT happen).
    void runFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    // Waits until the file's size has not changed for `quietMs`.
    qint64 settledSize(const QString& path, int quietMs = 700)
    {
        qint64 size = QFileInfo(path).size();
        QElapsedTimer quiet;
        quiet.start();
        QDeadlineTimer deadline(60000);
        while (quiet.elapsed() < quietMs && !deadline.hasExpired()) {
            runFor(50);
            const qint64 now = QFileInfo(path).size();
            if (now != size) {
                size = now;
                quiet.restart();
            }
        }
        return size;
    }

    std::map<QString, QString> env;
    QString home;
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    std::shared_ptr<Logger> logger = std::make_shared<Logger>(nullptr, nullptr);
    std::shared_ptr<const Clock> clock;
    ProviderContainer container;
    ServerModel server;
    TransferQueueDependencies deps;
    std::unique_ptr<TransferQueueService> queue;
    std::map<QString, TransferModel> last;
    int mostActive = 0;
};

} // namespace

TEST_F(TransfersE2E, FiveUploadsAndFiveDownloadsTwoAtATimeArriveByteForByte)
{
    queue->setMaxConcurrent(2);
    struct Pair
    {
        QString local, remote;
    };
    QList<Pair> uploads, downloads;
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        const qint64 size = 200000 + i * 300007; // up to ~1.4 MB, none a round number
        const QString name = unique(QStringLiteral("up%1").arg(i));
        const QString local = dir.filePath(name);
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(size));
        f.close();
        uploads << Pair{local, home + QLatin1Char('/') + name};
        const TransferModel t =
            TransferModel::upload(*clock, name, local, home + QLatin1Char('/') + name, server.id, size);
        ids << t.id;
        queue->enqueue(t);
    }
    for (int i = 0; i < 5; ++i) {
        const qint64 size = 150001 + i * 250013;
        const QString name = unique(QStringLiteral("down%1").arg(i));
        const QString remote = home + QLatin1Char('/') + name;
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(randomBytes(size + 7));
        f.close();
        ::chmod(QFile::encodeName(remote).constData(), 0644);
        downloads << Pair{dir.filePath(name), remote};
        const TransferModel t = TransferModel::download(*clock, name, dir.filePath(name), remote, server.id, size + 7);
        ids << t.id;
        queue->enqueue(t);
    }
    ASSERT_TRUE(waitFor([&] { return queue->historyTransfers().size() == 10; }));
    for (const TransferModel& t : queue->historyTransfers())
        EXPECT_EQ(t.status, TransferStatus::completed) << t.fileName.toStdString() << ": "
                                                       << t.errorMessage.value_or("").toStdString();
    EXPECT_LE(mostActive, 2);
    for (const Pair& p : uploads + downloads) {
        SCOPED_TRACE(p.local.toStdString());
        EXPECT_FALSE(hashOf(p.local).isEmpty());
        EXPECT_EQ(hashOf(p.local), hashOf(p.remote));
        EXPECT_FALSE(QFile::exists(p.local + QStringLiteral(".part")));
    }
}

TEST_F(TransfersE2E, APausedOrCancelledDownloadStopsWritingAndAResumeCompletesIt)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        // Large enough to be still running when the first progress shows,
        // even on an idle machine where loopback moves 192 MiB between two
        // progress polls: mostly holes, with random megabytes every 64 MiB so
        // a resume at a wrong offset shows.
        const qint64 size = (1LL << 30) + 11;
        const QString name = unique(QStringLiteral("big"));
        const QString remote = home + QLatin1Char('/') + name;
        {
            QFile f(remote);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const QByteArray chunk = randomBytes(1 << 20);
            for (qint64 at = 0; at < size; at += 64LL << 20) {
                f.seek(at);
                f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
            }
            f.resize(size);
        }
        ::chmod(QFile::encodeName(remote).constData(), 0644);
        const QString local = dir.filePath(name);
        const TransferModel t = TransferModel::download(*clock, name, local, remote, server.id, size);
        queue->enqueue(t);
        ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].transferredBytes > 0; }));
        if (cancel)
            queue->cancel(t.id);
        else
            queue->pause(t.id);
        const QString part = local + QStringLiteral(".part");
        const qint64 stopped = settledSize(part);
        EXPECT_LT(stopped, size) << "the engine went on writing after the stop";
        runFor(300);
        EXPECT_EQ(QFileInfo(part).size(), stopped);
        EXPECT_FALSE(QFile::exists(local));
        if (cancel) {
            EXPECT_EQ(queue->historyTransfers().first().status, TransferStatus::cancelled);
            continue;
        }
        // Measured when paused; the engine may write a little more as it stops.
        EXPECT_GT(queue->pausedTransfers().first().transferredBytes, 0);
        EXPECT_LE(queue->pausedTransfers().first().transferredBytes, stopped);
        queue->resume(t.id);
        ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty() &&
                                         queue->historyTransfers().first().id == t.id; }));
        const TransferModel done = queue->historyTransfers().first();
        EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
        EXPECT_TRUE(done.isResume);
        EXPECT_EQ(hashOf(local), hashOf(remote));
        EXPECT_FALSE(QFile::exists(part));
        QFile::remove(remote);
        QFile::remove(local);
    }
}

TEST_F(TransfersE2E, AQueueKilledMidTransferIsRestoredPausedAndResumesToIdenticalFiles)
{
    // The child owns the box from here on.
    queue.reset();
    const QString localDir = dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(localDir));
    // One file large enough to outlive the first save even over loopback
    // (mostly holes, with random megabytes every 64 MB so a resume at a wrong
    // offset shows), and two small ones.
    const qint64 bigSize = (1LL << 30) + 5;
    QStringList remotes;
    for (int i = 0; i < 3; ++i) {
        const QString remote = home + QLatin1Char('/') + unique(QStringLiteral("killed%1").arg(i));
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (i == 0) {
            for (qint64 at = 0; at < bigSize; at += 64LL << 20) {
                f.seek(at);
                f.write(randomBytes((1 << 20) + int(at >> 20)).left(std::min<qint64>(1 << 20, bigSize - at)));
            }
            f.resize(bigSize);
        } else {
            f.write(randomBytes(3 * 1024 * 1024 + i));
        }
        f.close();
        ::chmod(QFile::encodeName(remote).constData(), 0644);
        remotes << remote;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral(QV_TRANSFERS_CHILD),
                QStringList{QString::fromLocal8Bit(qgetenv("QV_TEST_SERVERS")), boxes->directory(), localDir, server.id,
                            QString::number(bigSize), remotes[0]});
    ASSERT_TRUE(child.waitForStarted());
    // Kill it once the box shows the big one running with bytes on disk.
    KeyValueBox& box = boxes->box(QLatin1String(TransfersBox::name));
    const bool midway = waitFor([&] {
        try {
            const auto text = box.getString(QStringLiteral("transfers"));
            if (!text)
                return false;
            for (const auto& record : nlohmann::ordered_json::parse(text->toStdString())) {
                const QString part = QString::fromStdString(record["localPath"].get<std::string>()) + ".part";
                if (record["status"] == "transferring" && QFileInfo(part).size() > 0)
                    return true;
            }
            return false;
        } catch (const std::exception&) {
            return false; // the child is writing just now
        }
    }, 60000);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(midway) << box.getString(QStringLiteral("transfers")).value_or("none").left(600).toStdString();

    queue = std::make_unique<TransferQueueService>(deps, 30);
    const QList<TransferModel> restored = queue->pausedTransfers();
    ASSERT_EQ(restored.size(), 1);
    const TransferModel big = restored.first();
    EXPECT_EQ(big.status, TransferStatus::paused);
    EXPECT_GT(big.transferredBytes, 0);
    EXPECT_LT(big.transferredBytes, bigSize);
    EXPECT_FALSE(QFile::exists(big.localPath)) << "nothing carries a final name before it is complete";
    EXPECT_TRUE(queue->activeTransfers().isEmpty());
    EXPECT_TRUE(queue->queuedTransfers().isEmpty());
    // The small ones join it in the restarted queue.
    for (int i = 1; i < 3; ++i) {
        const QString name = QFileInfo(remotes[i]).fileName();
        queue->enqueue(TransferModel::download(*clock, name, localDir + QLatin1Char('/') + name, remotes[i], server.id,
                                               QFileInfo(remotes[i]).size()));
    }
    queue->resume(big.id);
    ASSERT_TRUE(waitFor([&] { return queue->historyTransfers().size() == 3; }, 240000));
    for (const TransferModel& t : queue->historyTransfers()) {
        EXPECT_EQ(t.status, TransferStatus::completed) << t.errorMessage.value_or("").toStdString();
        EXPECT_EQ(hashOf(t.localPath), hashOf(t.remotePath)) << t.fileName.toStdString();
    }
    EXPECT_TRUE(queue->historyTransfers().last().isResume || queue->historyTransfers().first().isResume ||
                queue->historyTransfers()[1].isResume);
    EXPECT_TRUE(QDir(localDir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    for (const TransferModel& t : queue->historyTransfers())
        QFile::remove(t.localPath);
    for (const QString& remote : remotes)
        QFile::remove(remote);
}
