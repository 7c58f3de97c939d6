// A process that runs the transfer queue until it is killed: the "crash"
// half of the restore tests in transfers_e2e.cpp. It loads the trusted hosts
// and the saved server from <box dir>, takes the password from the servers'
// env file, and runs each transfer, two at a time: "get:<remote>" downloads
// into <local dir>, "put:<local>:<remote>" uploads. With --exit-on-completion
// it ends at once, without any clean-up, when the first transfer completes.
// Usage: transfers_e2e_child <servers.env> <box dir> <local dir> <server id> [--exit-on-completion]
// <transfer>...

#include "app/engine_log_hook.h"
#include "app/wiring/saved_server_credentials.h"
#include "core/di/app_providers.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"

#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

using namespace quorvanth;
using quorvanth::testing::readServersEnv;
using quorvanth::testing::runTask;

namespace {
// Runs a TransferQueueService outside the test process, over the same box directory, so that it
// can be killed in the middle of its work. main loads the engine library, opens the boxes, gives
// the engine its trusted hosts and the keychain its password, and only then builds the queue and
// enqueues what the arguments name. That order matters, because a transfer needs all of it to
// connect. The event loop then runs until the process is ended from outside or by the completion
// listener. This class stands in for desktop notifications and drops them.
class NoNotifications final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The program name, four fixed arguments and at least one more make six.
    if (argc < 6) {
        std::fprintf(stderr, "usage: transfers_e2e_child <servers.env> <box dir> <local dir> <server id> "
                             "[--exit-on-completion] <transfer>...\n");
        return 2;
    }
    const auto env = readServersEnv(QString::fromLocal8Bit(argv[1]));
    // RTLD_NOW resolves every function when the library is loaded, so a missing symbol fails here
    // and not in the middle of a transfer.
    void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 1;
    runTask(bridge::EngineLib::instance().init(library, QStringLiteral(QV_PELARIM)));
    // Built on an empty shared_ptr, this one owns nothing: the API object belongs to the EngineLib
    // singleton and must not be deleted through it.
    auto api =
        std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(), &bridge::EngineLib::instance().api());

    auto boxes = std::make_shared<KeyValueBoxStore>(QString::fromLocal8Bit(argv[2]));
    boxes->openBox(QLatin1String(ServersBox::name));
    boxes->openBox(QLatin1String(TransfersBox::name));
    auto keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    // The overrides come before the first read, so that the services built by the container use
    // this box store, engine and keychain.
    container.overrideWithValue(boxStoreProvider, boxes);
    container.overrideWithValue(engineApiProvider, api);
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    // The engine in this process starts without the hosts the test has trusted; they are read from
    // the saved box.
    runTask(container.read(trustedHostsServiceProvider.ref())->loadIntoEngine());
    const QString serverId = QString::fromLocal8Bit(argv[4]);
    // The in-memory keychain starts empty in each process, so the password the test saved in its
    // own is not there.
    runTask(keychain->storePassword(serverId, env.at("PASSWORD")));

    TransferQueueDependencies deps;
    deps.servers =
        std::make_shared<SavedServerCredentials>(container.read(serversRepositoryProvider.ref()), keychain);
    deps.engine = api;
    // Points at the transfers box but shares ownership of the whole store, so the store lives as
    // long as the queue's dependencies use the box.
    deps.box = std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(TransfersBox::name)));
    deps.clock = std::make_shared<SystemClock>();
    deps.timers = std::make_shared<SystemTimerSource>();
    deps.notifications = std::make_shared<AppNotifications>(std::make_shared<NoNotifications>());
    deps.keepAlive = std::make_shared<NoTransferKeepAlive>();
    TransferQueueService queue(deps, 30);
    queue.setMaxConcurrent(2);
    const QString localDir = QString::fromLocal8Bit(argv[3]);
    // argv[5] is the first argument after the fixed ones; with the flag present the transfers
    // start at argv[6].
    int first = 5;
    if (QByteArray(argv[first]) == "--exit-on-completion") {
        ++first;
        // Connected before anything is enqueued, so no completion can be missed.
        QObject::connect(&queue, &TransferQueueService::transferUpdates,
                         [](const QList<TransferModel>& batch) {
                             for (const TransferModel& t : batch) {
                                 // _exit runs no destructors, so the queue gets no chance to hand
                                 // over its last updates as it would in an orderly end.
                                 if (t.status == TransferStatus::completed)
                                     ::_exit(0);
                             }
                         });
    }
    for (int i = first; i < argc; ++i) {
        const QString spec = QString::fromLocal8Bit(argv[i]);
        // "put:/a/x:/b/y" gives three parts and "get:/b/y" two. A path that itself contains a
        // colon gives more and is refused below.
        const QStringList parts = spec.split(QLatin1Char(':'));
        if (parts.size() == 3 && parts[0] == QLatin1String("put")) {
            const QString name = QFileInfo(parts[2]).fileName();
            queue.enqueue(TransferModel::upload(*deps.clock, name, parts[1], parts[2], serverId,
                                                QFileInfo(parts[1]).size()));
        } else if (parts.size() == 2 && parts[0] == QLatin1String("get")) {
            const QString name = QFileInfo(parts[1]).fileName();
            // The size of the remote file is read straight from disk, which works because the
            // server shares this machine's file system.
            queue.enqueue(TransferModel::download(*deps.clock, name, localDir + QLatin1Char('/') + name,
                                                  parts[1], serverId, QFileInfo(parts[1]).size()));
        } else {
            std::fprintf(stderr, "transfers_e2e_child: not a transfer: %s\n", argv[i]);
            return 2;
        }
    }
    // Nothing here calls quit(), so the loop keeps the transfers going until the process is killed
    // or the listener above ends it.
    return app.exec();
}
