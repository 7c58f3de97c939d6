/*
 * Answers for a device that has no account, and builds the provider that hands out the
 * account-backed sync. The base bodies keep no state and start nothing: a sync fails at once as
 * not logged in, the queue counts as empty and no last sync time exists. The provider reads its
 * collaborators from the container, bundles them into one Dependencies value and moves that into
 * an AccountSyncService, which callers see as a plain SyncService.
 */
#include "features/auth/services/sync_service.h"

#include "core/di/app_providers.h"
#include "features/auth/providers/account_service_providers.h"
#include "features/auth/services/account_api_config.h"
#include "features/auth/services/account_sync_service.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "shared/services/keychain_service.h"
#include "shared/services/secure_file_storage.h"

namespace quorvanth {

QCoro::Task<SyncResult> SyncService::syncServers(bool)
{
    co_return SyncResult{false, QStringLiteral("Not logged in"), SyncErrorCode::notLoggedIn, std::nullopt,
                         false};
}

QCoro::Task<int> SyncService::getPendingOperationsCount()
{
    co_return 0;
}

QCoro::Task<void> SyncService::clearPendingOperations()
{
    co_return;
}

QCoro::Task<std::optional<Timestamp>> SyncService::getLastSyncTime()
{
    co_return std::nullopt;
}

// Drops onRun without calling it, whatever the interval, so a caller must not wait for a first
// result.
void SyncService::startPeriodicSync(int, std::function<void(const SyncResult&)>) {}

void SyncService::stopPeriodicSync() {}

const Provider<SyncService> syncServiceProvider("syncServiceProvider", [](ProviderContainer& c) {
    AccountSyncService::Dependencies deps;
    deps.api = c.read(apiServiceProvider.ref());
    deps.repository = c.read(serversRepositoryProvider.ref());
    deps.encryption = c.read(encryptionServiceProvider.ref());
    deps.keychain = c.read(keychainServiceProvider.ref());
    deps.store = &SecureFileStorage::instance();
    deps.clock = c.read(clockProvider.ref());
    deps.timers = c.read(timerSourceProvider.ref());
    // The same host the API base names: the service itself decides online.
    const QString host = AccountApiConfig::fromEnvironment().apiBase.host();
    // The coroutine reads host from this closure, not from its own frame, so the closure must
    // outlive each task it returns.
    deps.isOnline = [host]() -> QCoro::Task<bool> {
        // An API base without a host counts as offline, with no lookup attempted.
        if (host.isEmpty())
            co_return false;
        co_return co_await AccountSyncService::hostResolves(host);
    };
    deps.removeLocally = localServerRemoval(c);
    return std::static_pointer_cast<SyncService>(std::make_shared<AccountSyncService>(std::move(deps)));
});

} // namespace quorvanth
