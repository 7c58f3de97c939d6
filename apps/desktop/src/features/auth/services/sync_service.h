#pragma once

#include "core/di/provider_container.h"
#include "core/utils/timestamp.h"
#include "features/auth/models/sync_result.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>

namespace quorvanth {

struct ServerModel;

// Keeps the saved servers in step with the account. Server changes are
// pushed at once; both calls answer whether the account took the change and
// queue it themselves when it could not be sent.
//
// The calls beyond the two pushes have the behaviour of a device without an
// account (nothing to run, nothing queued), so a double for the servers
// layer needs only the pushes.
class SyncService
{
public:
    virtual ~SyncService() = default;
    virtual QCoro::Task<bool> pushServer(ServerModel server) = 0;
    virtual QCoro::Task<bool> deleteServerFromCloud(QString serverId) = 0;

    virtual QCoro::Task<SyncResult> syncServers(bool incrementalOnly = false);
    virtual QCoro::Task<int> getPendingOperationsCount();
    virtual QCoro::Task<void> clearPendingOperations();
    virtual QCoro::Task<std::optional<Timestamp>> getLastSyncTime();
    // Repeats a full sync every `minutes` while running, handing each run's
    // result to `onRun`; 0 or less starts nothing. A new start replaces the
    // running timer.
    virtual void startPeriodicSync(int minutes, std::function<void(const SyncResult&)> onRun = {});
    virtual void stopPeriodicSync();
};

// The account's server-list sync of the process.
extern const Provider<SyncService> syncServiceProvider;

} // namespace quorvanth
