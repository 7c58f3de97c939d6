#include "features/auth/services/sync_service.h"

#include "features/servers/models/server_model.h"

namespace quorvanth {

namespace {
class NoSyncService final : public SyncService
{
public:
    QCoro::Task<bool> pushServer(ServerModel) override { co_return false; }
    QCoro::Task<bool> deleteServerFromCloud(QString) override { co_return false; }
};
} // namespace

QCoro::Task<SyncResult> SyncService::syncServers(bool)
{
    co_return SyncResult{false, QStringLiteral("Not logged in"), SyncErrorCode::notLoggedIn, std::nullopt, false};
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

void SyncService::startPeriodicSync(int) {}

void SyncService::stopPeriodicSync() {}

const Provider<SyncService> syncServiceProvider("syncServiceProvider",
                                                [](ProviderContainer&) { return std::make_shared<NoSyncService>(); });

} // namespace quorvanth
