// Connect and list through the app's servers layer (ConnectionService,
// FileOperationsService) over the real engine, as the browser does with the
// identity already trusted. Prints one line per measurement in milliseconds:
//   cold <ms>     start-up's trust load, the login test, the start folder and
//                 its listing, on a process whose engine holds no session
//   warm <ms>     the median of re-listing that folder on the pooled session
//   engine <ms>   the same re-listing straight from the engine's API
// Usage: servers_bench <servers.env> <ssh fingerprint> [warm rounds]

#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "features/browser/services/file_operations_service.h"
#include "features/servers/models/server_model.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "shared/services/in_memory_keychain_service.h"

#include "bridge_generated/engine_lib.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

using namespace quorvanth;
using quorvanth::testing::readServersEnv;
using quorvanth::testing::runTask;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: servers_bench <servers.env> <ssh fingerprint> [warm rounds]\n");
        return 2;
    }
    const auto env = readServersEnv(QString::fromLocal8Bit(argv[1]));
    const QString fingerprint = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;

    void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    runTask(bridge::EngineLib::instance().init(library, QStringLiteral(QV_PELARIM)));
    bridge::EngineLib::instance().api().setConnectionTimeout(30);

    QTemporaryDir dir;
    auto boxes = std::make_shared<KeyValueBoxStore>(dir.path());
    boxes->openBox(QLatin1String(ServersBox::name));
    auto keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    container.overrideWithValue(boxStoreProvider, boxes);
    container.overrideWithValue(
        engineApiProvider,
        std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(), &bridge::EngineLib::instance().api()));
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);

    ServerModel server;
    server.id = QStringLiteral("bench");
    server.name = QStringLiteral("bench");
    server.protocol = Protocol::sftp;
    server.host = QStringLiteral("127.0.0.1");
    server.port = env.at("SSH_PORT").toInt();
    server.username = env.at("USER_KEY");
    server.authMethod = AuthMethod::privateKey;
    server.privateKeyPath = env.at("KEY_ED25519");

    auto trusted = container.read(trustedHostsServiceProvider.ref());
    auto connections = container.read(connectionServiceProvider.ref());
    auto files = container.read(fileOperationsServiceProvider.ref());

    // The identity was accepted in an earlier run: it is in the box only.
    boxes->openBox(QLatin1String(TrustedHostsService::kBoxName))
        .put(
            TrustedHost::storageKey(TrustKind::hostKey, server.host, server.port),
            TrustedHost{server.host, server.port, TrustKind::hostKey, fingerprint, {}, std::nullopt}.toMap());

    QElapsedTimer timer;
    timer.start();
    runTask(trusted->loadIntoEngine());
    if (!runTask(connections->connect(server, QString())))
        throw std::runtime_error("the connection failed");
    const QString home = runTask(files->getCurrentDirectory());
    const qsizetype count = runTask(files->listDirectory(home)).size();
    std::printf("cold %.3f\n", timer.nsecsElapsed() / 1e6);

    std::vector<double> warm;
    for (int i = 0; i < rounds; ++i) {
        timer.restart();
        runTask(files->listDirectory(home));
        warm.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(warm.begin(), warm.end());
    std::printf("warm %.3f\n", warm[warm.size() / 2]);

    // The same listing straight from the engine: what the layer adds on top.
    const auto credentials = container.read(serverConnectionManagerProvider.ref())->credentials();
    const bridge::ConnectionArgs args{credentials.host,         credentials.port,     credentials.protocol,
                                      credentials.username,     credentials.password, credentials.keyPath,
                                      credentials.keyPassphrase};
    std::vector<double> raw;
    for (int i = 0; i < rounds; ++i) {
        timer.restart();
        runTask(bridge::EngineLib::instance().api().listDirectory(args, home));
        raw.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(raw.begin(), raw.end());
    std::printf("engine %.3f\n", raw[raw.size() / 2]);
    std::printf("entries %lld\n", static_cast<long long>(count));
    return 0;
}
