// The transfer queue against the real engine and the local sshd of
// tests/servers: the fixture shared by transfers_e2e.cpp and
// transfers_recovery_e2e.cpp.
#pragma once

#include "app/engine_log_hook.h"
#include "app/wiring/saved_server_credentials.h"
#include "core/di/app_providers.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/models/trust_challenge.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/run_task.h"

#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth::testing {

inline QByteArray randomBytes(qint64 size)
{
    QByteArray data((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator gen{quint32(size)};
    gen.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    data.truncate(size);
    return data;
}

inline QByteArray hashOf(const QString& path)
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
        useRealEngine(container, boxes, keychain);

        server.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.name = QStringLiteral("e2e sftp");
        server.protocol = Protocol::sftp;
        server.host = QStringLiteral("127.0.0.1");
        server.port = env.at("SSH_PORT").toInt();
        server.username = env.at("USER_PASSWORD");
        auto repository = container.read(serversRepositoryProvider.ref());
        runTask(repository->saveServerWithPassword(server, env.at("PASSWORD"), std::nullopt));
        trustServer(*api);

        deps.servers = std::make_shared<SavedServerCredentials>(repository, keychain);
        deps.engine = api;
        deps.box = std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(TransfersBox::name)));
        deps.clock = std::make_shared<SystemClock>();
        deps.timers = std::make_shared<SystemTimerSource>();
        deps.notifications = std::make_shared<AppNotifications>(std::make_shared<SilentNotifications>());
        deps.keepAlive = std::make_shared<NoTransferKeepAlive>();
        clock = deps.clock;
        startQueue();
    }
    void TearDown() override
    {
        queue.reset();
        bridge::EngineLib::setLogHandler({});
    }

    void trustServer(bridge::EngineLibApi& api)
    {
        auto trusted = container.read(trustedHostsServiceProvider.ref());
        bridge::ConnectionArgs args{server.host,     server.port,        QStringLiteral("sftp"),
                                    server.username, env.at("PASSWORD"), std::nullopt,
                                    std::nullopt};
        const auto result = runTask(api.testConnection(args));
        if (result.success)
            return;
        const auto challenge = TrustChallenge::fromParts(result.code, result.details);
        ASSERT_TRUE(challenge) << result.message.toStdString();
        runTask(trusted->trust(challenge->host, challenge->port, challenge->trustKind(),
                               challenge->fingerprint, challenge->label()));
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

    // The partial file the download of that id writes, as last published.
    QString partialOf(const QString& id)
    {
        return last.count(id) ? last[id].partialPath.value_or(QString()) : QString();
    }
    // A file of random content: every byte counts.
    static void writeRandom(const QString& path, qint64 size, quint32 seed)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QRandomGenerator gen{seed};
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 at = 0; at < size; at += chunk.size()) {
            gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
        }
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
    // A large file that costs little disk: mostly holes, with a random
    // megabyte every 64 MiB, so content at a wrong offset shows.
    static void writeSparse(const QString& path, qint64 size, quint32 seed)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QRandomGenerator gen{seed};
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 at = 0; at < size; at += 64LL << 20) {
            gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            f.seek(at);
            f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
        }
        f.resize(size);
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }
    // The records of the transfers box as they are saved now (another process
    // may be writing it: an unreadable moment reads as none).
    std::vector<nlohmann::ordered_json> savedRecords()
    {
        try {
            const auto text =
                boxes->box(QLatin1String(TransfersBox::name)).getString(QStringLiteral("transfers"));
            if (!text)
                return {};
            const auto list = nlohmann::ordered_json::parse(text->toStdString());
            return std::vector<nlohmann::ordered_json>(list.begin(), list.end());
        } catch (const std::exception&) {
            return {};
        }
    }
    // Makes a file the server's user's own, as files it uploaded are.
    void giveToServerUser(const QString& path)
    {
        const passwd* user = ::getpwnam(env.at("USER_PASSWORD").toLocal8Bit().constData());
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid), 0);
    }
    // Starts the child queue process over this fixture's box.
    void startChild(QProcess& child, const QString& localDir, const QStringList& transfers)
    {
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(QV_TRANSFERS_CHILD),
                    QStringList{QString::fromLocal8Bit(qgetenv("QV_TEST_SERVERS")), boxes->directory(),
                                localDir, server.id} +
                        transfers);
        ASSERT_TRUE(child.waitForStarted());
    }
    // The queue of the next start, over the same box.
    void restart() { startQueue(); }
    // A queue over the fixture's box whose updates land in `last`.
    void startQueue()
    {
        queue = std::make_unique<TransferQueueService>(deps, 30);
        // The queue hands its last updates over while it is destroyed, when
        // `queue` no longer points at it (or points at its successor): the
        // listener reads the queue that sent them.
        TransferQueueService* sender = queue.get();
        QObject::connect(sender, &TransferQueueService::transferUpdates,
                         [this, sender](const QList<TransferModel>& b) {
                             for (const TransferModel& t : b)
                                 last[t.id] = t;
                             mostActive = std::max(mostActive, int(sender->activeTransfers().size()));
                         });
    }

    std::map<QString, QString> env;
    QString home;
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    std::shared_ptr<const Clock> clock;
    ProviderContainer container;
    ServerModel server;
    TransferQueueDependencies deps;
    std::unique_ptr<TransferQueueService> queue;
    std::map<QString, TransferModel> last;
    int mostActive = 0;
};

} // namespace quorvanth::testing
