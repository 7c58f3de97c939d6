#pragma once

// What the end-to-end tests over the real engine and the servers of
// tests/servers set up the same way.

#include "app/engine_log_hook.h"
#include "core/di/app_providers.h"
#include "core/platform/notification_backend.h"
#include "core/storage/key_value_box_store.h"
#include "shared/services/keychain_service.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"

#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <dlfcn.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace quorvanth::testing {

// The process's binding over the real engine, initialised once.
inline bridge::EngineLib& realEngine()
{
    static const bool initialised = [] {
        void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            throw std::runtime_error(dlerror());
        runTask(bridge::EngineLib::instance().init(library, QStringLiteral(QV_PELARIM)));
        bridge::EngineLib::instance().api().setConnectionTimeout(20);
        return true;
    }();
    (void)initialised;
    return bridge::EngineLib::instance();
}

// The real engine's API for a container; the binding owns it.
inline std::shared_ptr<bridge::EngineLibApi> realEngineApi()
{
    return std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(), &realEngine().api());
}

// The KEY=value file the running test servers describe themselves in.
inline std::map<QString, QString> readRunningServersEnv()
{
    return readServersEnv(QString::fromLocal8Bit(qgetenv("QV_TEST_SERVERS")));
}

// Points `container` at the real engine, `boxes` and `keychain`, and sends
// the engine's log lines to the engine's log category.
inline void useRealEngine(ProviderContainer& container, const std::shared_ptr<KeyValueBoxStore>& boxes,
                          const std::shared_ptr<KeychainService>& keychain)
{
    container.overrideWithValue(boxStoreProvider, boxes);
    container.overrideWithValue(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    routeEngineLog();
}

// Runs the event loop until `done` holds or `ms` have passed; false when it
// never did.
inline bool waitUntil(const std::function<bool()>& done, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Notifications that are never shown.
class SilentNotifications final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};

} // namespace quorvanth::testing
