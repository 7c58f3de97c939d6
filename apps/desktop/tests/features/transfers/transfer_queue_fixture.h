#pragma once

#include "app/wiring/saved_server_credentials.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/log_capture.h"
#include "support/wait_on_signal.h"

#include "fake_engine_api.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

namespace quorvanth::testing {

class RecordingNotificationBackend final : public NotificationBackend
{
public:
    QStringList posted; // "title|body"
    QCoro::Task<bool> init() override { co_return true; }
    QCoro::Task<void> post(int, QString title, QString body) override
    {
        posted << title + QLatin1Char('|') + body;
        co_return;
    }
};

class RecordingKeepAlive final : public TransferKeepAlive
{
public:
    int starts = 0;
    int stops = 0;
    QString lastBody;
    void start(const QString&, const QString& body) override
    {
        ++starts;
        lastBody = body;
    }
    void stop() override { ++stops; }
};

// A queue over a temporary "transfers" box, a scripted engine, a manual
// clock, saved servers "s1" and "s2", recording notifications and
// keep-alive, and a capture of the log lines.
struct TransferQueueFixture
{
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
    std::shared_ptr<bridge::FakeEngineApi> engine = std::make_shared<bridge::FakeEngineApi>();
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1767323045000000);
    testing::LogCapture logs;
    std::shared_ptr<RecordingNotificationBackend> backend = std::make_shared<RecordingNotificationBackend>();
    std::shared_ptr<AppNotifications> notifications = std::make_shared<AppNotifications>(backend);
    std::shared_ptr<RecordingKeepAlive> keepAlive = std::make_shared<RecordingKeepAlive>();
    std::shared_ptr<ServersRepository> servers;
    std::shared_ptr<SavedServerCredentials> logins;
    std::unique_ptr<TransferQueueService> service;
    QList<TransferModel> updates;
    int deliveries = 0;

    TransferQueueFixture()
    {
        boxes->openBox(QLatin1String(ServersBox::name));
        boxes->openBox(QLatin1String(TransfersBox::name));
        servers = std::make_shared<ServersRepository>(
            std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(ServersBox::name))), keychain,
            clock);
        logins = std::make_shared<SavedServerCredentials>(servers, keychain);
        for (const char* id : {"s1", "s2"})
            saveServer(QString::fromLatin1(id));
        QDir().mkpath(localDir());
    }
    ~TransferQueueFixture()
    {
        // Nothing new starts once disposed; the engine calls still pending
        // must end before the fake goes, or their callers never finish.
        if (service)
            service->dispose();
        for (int i = 0; i < 100 && engine->pendingCount() > 0; ++i) {
            engine->completeAll();
            letWorkEndForTeardown();
        }
        service.reset();
        letWorkEndForTeardown();
    }

    void saveServer(const QString& id)
    {
        ServerModel s;
        s.id = id;
        s.name = id;
        s.host = QStringLiteral("h-") + id;
        s.port = 22;
        s.username = QStringLiteral("u");
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await servers->saveServerWithPassword(s, QStringLiteral("pw-") + id, std::nullopt);
            done = true;
        };
        run();
        while (!done)
            QCoreApplication::processEvents();
    }

    KeyValueBox& transfersBox() { return boxes->box(QLatin1String(TransfersBox::name)); }
    QString localDir() const { return dir.filePath(QStringLiteral("local")); }
    QString local(const QString& name) const { return localDir() + QLatin1Char('/') + name; }
    // The partial file the transfer of that id writes for `name`.
    QString partial(const QString& name, const QString& id) const
    {
        return local(name) + QLatin1Char('.') + id + QLatin1String(".part");
    }

    TransferQueueService& make(int clearHistoryAfterDays = 30, bool withBox = true)
    {
        TransferQueueDependencies deps;
        deps.servers = logins;
        deps.engine = engine;
        if (withBox)
            deps.box = std::shared_ptr<KeyValueBox>(boxes, &transfersBox());
        deps.clock = clock;
        deps.timers = clock;
        deps.notifications = notifications;
        deps.keepAlive = keepAlive;
        service = std::make_unique<TransferQueueService>(std::move(deps), clearHistoryAfterDays);
        QObject::connect(service.get(), &TransferQueueService::transferUpdates,
                         [this](const QList<TransferModel>& batch) {
                             ++deliveries;
                             updates += batch;
                         });
        return *service;
    }

    TransferModel download(const QString& name, qint64 total, const QString& serverId = QStringLiteral("s1"))
    {
        return TransferModel::download(*clock, name, local(name), QStringLiteral("/remote/") + name, serverId,
                                       total);
    }
    TransferModel upload(const QString& name, qint64 total, const QString& serverId = QStringLiteral("s1"))
    {
        return TransferModel::upload(*clock, name, local(name), QStringLiteral("/remote/") + name, serverId,
                                     total);
    }

    // Runs the event loop until `done` holds, looking again whenever the
    // queue publishes, or the engine is called or answers a call; false when
    // it does not hold in time.
    bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = kSignalTimeout)
    {
        return waitOnSignals(
            [this](QEventLoop& loop) {
                QObject::connect(service.get(), &TransferQueueService::transferUpdates, &loop,
                                 &QEventLoop::quit);
                QObject::connect(engine->activity(), &bridge::FakeEngineActivity::happened, &loop,
                                 &QEventLoop::quit);
            },
            done, timeout);
    }
    // Until nothing runs or waits for a slot.
    bool untilIdle(std::chrono::milliseconds timeout = kSignalTimeout)
    {
        return until(
            [this] { return service->activeTransfers().isEmpty() && service->queuedTransfers().isEmpty(); },
            timeout);
    }
    // Until nothing runs or waits, for hundreds of transfers that go through
    // the queue one after another. The whole may take minutes on a loaded
    // machine; what fails is a wait in which not one of them ends.
    bool untilAllEnd()
    {
        const auto left = [this] {
            return service->activeTransfers().size() + service->queuedTransfers().size();
        };
        for (qsizetype before = left(); before > 0; before = left()) {
            if (!until([&] { return left() < before; }))
                return false;
        }
        return true;
    }
    // Hands out what is already posted: the delivery of changes an operation
    // made at once, which nothing else follows.
    static void flushPosted() { QCoreApplication::sendPostedEvents(); }
    // A save encodes on a worker and writes once its result is handed back:
    // waits for the workers, then hands out what they posted.
    static void finishHandedOutWork()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    // Teardown only, with no assertion after it: lets what is still under
    // way end before the objects it uses go.
    static void letWorkEndForTeardown()
    {
        for (int i = 0; i < 30; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // The timers due fire at once; what they hand out (deliveries, a save
    // encoded on a worker) is finished before this returns.
    void advance(int ms)
    {
        clock->advance(std::chrono::milliseconds(ms));
        finishHandedOutWork();
    }

    QStringList idsOf(const QList<TransferModel>& list) const
    {
        QStringList ids;
        for (const TransferModel& t : list)
            ids << t.id;
        return ids;
    }
    QStringList engineTransferIds(const QString& operation = QStringLiteral("downloadFileTracked")) const
    {
        QStringList ids;
        for (const auto& call : engine->callsOf(operation))
            ids << call.args.value(QStringLiteral("transferId")).toString();
        return ids;
    }
    std::optional<TransferModel> find(const QString& id) const
    {
        for (const auto& list : {service->activeTransfers(), service->queuedTransfers(),
                                 service->pausedTransfers(), service->historyTransfers()}) {
            for (const TransferModel& t : list) {
                if (t.id == id)
                    return t;
            }
        }
        return std::nullopt;
    }
    // The saved records, or none when nothing is saved.
    std::optional<nlohmann::ordered_json> saved()
    {
        const auto text = transfersBox().getString(QStringLiteral("transfers"));
        if (!text)
            return std::nullopt;
        return nlohmann::ordered_json::parse(text->toStdString());
    }
    static void writeFile(const QString& path, qint64 size)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray(size, 'x'));
    }
};

// Downloads answer with `total` after writing it to the partial file, as the
// engine would.
inline void answerDownloadsInFull(bridge::FakeEngineApi& engine)
{
    engine.answerWith(QStringLiteral("downloadFileTracked"), [](const bridge::FakeEngineApi::Call& call) {
        const quint64 offset = call.args.value(QStringLiteral("resumeOffset")).toULongLong();
        Q_UNUSED(offset);
        const QString part = call.args.value(QStringLiteral("localPath")).toString();
        const QString name = QFileInfo(part).fileName();
        const qint64 size = name.startsWith(QStringLiteral("big")) ? 1000 : 100;
        TransferQueueFixture::writeFile(part, size);
        return bridge::FakeEngineApi::Answer{quint64(size), nullptr};
    });
}

} // namespace quorvanth::testing
