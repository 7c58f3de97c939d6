#include "features/auth/providers/account_service_providers.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/sync_service.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/connection_service.h"
#include "features/settings/providers/settings_provider.h"
#include "shared/services/encryption_service.h"

#include <QPointer>

namespace quorvanth {

// The account notifier with what it reaches beyond the account: the saved
// servers it clears and reloads, the connection it ends before a deletion and
// the settings that drive the start-up and periodic sync.
const Provider<AuthNotifier> authProvider("authProvider", [](ProviderContainer& c) {
    AuthNotifier::Dependencies deps;
    deps.api = c.read(apiServiceProvider.ref());
    deps.sync = c.read(syncServiceProvider.ref());
    deps.encryption = c.read(encryptionServiceProvider.ref());
    QPointer<ProviderContainer> container(&c);
    deps.clearLocalServers = [container]() -> QCoro::Task<void> {
        if (!container)
            co_return;
        co_await container->read(serversProvider.ref())->clearAll();
        if (container)
            container->read(serverConnectionStatesProvider.ref())->clearAll();
    };
    deps.reloadServers = [container] {
        if (container && container->exists(serversProvider.ref()))
            container->read(serversProvider.ref())->reload();
    };
    deps.disconnectCurrent = [container]() -> QCoro::Task<void> {
        if (container)
            co_await container->read(connectionServiceProvider.ref())->disconnectCurrent();
    };
    deps.autoSyncOnStartup = [container] {
        return !container || container->read(settingsProvider.ref())->state().autoSyncOnStartup;
    };
    deps.syncIntervalMinutes = [container] {
        return container ? container->read(settingsProvider.ref())->state().syncIntervalMinutes : 0;
    };
    return std::make_shared<AuthNotifier>(std::move(deps));
});

} // namespace quorvanth
