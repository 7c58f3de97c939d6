// The transfer queue under load: N uploads enqueued at once against a fake
// engine that answers every call on the next turn of the event loop, run to
// completion with the default three slots; then N more enqueued and cancelled
// at once with cancelAll. The "transfers" box is live (SQLite, debounced
// saves), notifications and keep-alive are no-ops.
// Prints the wall time of each phase and its ratio to the 2 s target, the
// engine calls of each phase (target: one per transfer run, none for the
// cancelled ones), the snapshot deliveries, and the peak RSS.
// Usage: transfers_bench [N]   (default 10000)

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

#include "fake_engine_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace quorvanth;

namespace {

class Silent final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    constexpr double targetMs = 2000.0;

    QTemporaryDir dir;
    auto boxes = std::make_shared<KeyValueBoxStore>(dir.path());
    boxes->openBox(QLatin1String(ServersBox::name));
    boxes->openBox(QLatin1String(TransfersBox::name));
    auto clock = std::make_shared<SystemClock>();
    auto keychain = std::make_shared<InMemoryKeychainService>();
    auto servers = std::make_shared<ServersRepository>(
        std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(ServersBox::name))), keychain, clock);
    ServerModel server;
    server.id = QStringLiteral("s1");
    server.name = server.id;
    server.host = QStringLiteral("127.0.0.1");
    server.port = 22;
    server.username = QStringLiteral("u");
    bool saved = false;
    auto save = [&]() -> QCoro::Task<void> {
        co_await servers->saveServer(server);
        saved = true;
    };
    save();
    while (!saved)
        QCoreApplication::processEvents();

    auto engine = std::make_shared<bridge::FakeEngineApi>();
    engine->answer(QStringLiteral("uploadFileTracked"), quint64(100));

    TransferQueueDependencies deps;
    deps.servers = std::make_shared<SavedServerCredentials>(servers, keychain);
    deps.engine = engine;
    deps.box = std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(TransfersBox::name)));
    deps.clock = clock;
    deps.timers = std::make_shared<SystemTimerSource>();
    deps.notifications = std::make_shared<AppNotifications>(std::make_shared<Silent>());
    deps.keepAlive = std::make_shared<NoTransferKeepAlive>();
    TransferQueueService queue(deps, 30);

    qint64 completed = 0, cancelled = 0, deliveries = 0;
    QObject::connect(&queue, &TransferQueueService::transferUpdates, [&](const QList<TransferModel>& batch) {
        ++deliveries;
        for (const TransferModel& t : batch) {
            completed += t.status == TransferStatus::completed;
            cancelled += t.status == TransferStatus::cancelled;
        }
    });

    auto makeBatch = [&](const QString& stem) {
        QList<TransferModel> list;
        list.reserve(n);
        for (int i = 0; i < n; ++i) {
            const QString name = stem + QString::number(i);
            list << TransferModel::upload(*clock, name, QStringLiteral("/tmp/") + name,
                                          QStringLiteral("/r/") + name, server.id, 100);
        }
        return list;
    };

    // Phase 1: run N to completion.
    const QList<TransferModel> first = makeBatch(QStringLiteral("run-"));
    QElapsedTimer timer;
    timer.start();
    for (const TransferModel& t : first)
        queue.enqueue(t);
    while (completed < n)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double runMs = double(timer.nsecsElapsed()) / 1e6;
    const qsizetype runCalls = engine->callsOf(QStringLiteral("uploadFileTracked")).size();
    const qint64 runDeliveries = deliveries;

    // Phase 2: N more, cancelled at once.
    const QList<TransferModel> second = makeBatch(QStringLiteral("cancel-"));
    engine->clearCalls();
    deliveries = 0;
    timer.restart();
    for (const TransferModel& t : second)
        queue.enqueue(t);
    queue.cancelAll();
    while (cancelled < n)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Let any attempt that was started run into its staleness check.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double cancelMs = double(timer.nsecsElapsed()) / 1e6;
    const qsizetype cancelCalls = engine->callsOf(QStringLiteral("uploadFileTracked")).size();

    std::printf("transfers            %d\n", n);
    std::printf("run to completion    %.1f ms (%.2fx of 2 s)  engine calls %lld (%.3f per transfer)  "
                "deliveries %lld\n",
                runMs, runMs / targetMs, (long long)runCalls, double(runCalls) / n, (long long)runDeliveries);
    std::printf("enqueue + cancelAll  %.1f ms (%.2fx of 2 s)  engine calls %lld  deliveries %lld\n", cancelMs,
                cancelMs / targetMs, (long long)cancelCalls, (long long)deliveries);
    std::printf("history              %lld (capped)\n", (long long)queue.historyTransfers().size());
    std::printf("peak RSS             %.1f MB\n", peakRssMb());
    queue.dispose();
    return runCalls == n && cancelCalls == 0 ? 0 : 1;
}
