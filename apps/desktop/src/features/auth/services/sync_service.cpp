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

const Provider<SyncService> syncServiceProvider("syncServiceProvider",
                                                [](ProviderContainer&) { return std::make_shared<NoSyncService>(); });

} // namespace quorvanth
