#pragma once

#include "features/auth/models/pending_sync_operation.h"
#include "features/auth/services/sync_service.h"

#include <QFuture>
#include <QList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace quorvanth {

class ApiService;
class Clock;
class EncryptionService;
class KeychainService;
class SecureFileStorage;
class ServersRepository;
class TimerHandle;
class TimerSource;

// The server-list sync with the account. A run sends the queued changes,
// fetches the account's records, decrypts their payloads, merges them with
// the saved servers by id and time, saves the result, pushes the whole list
// back and removes what the account reports deleted. Changes between runs
// are pushed at once or queued (one operation per server, in the secure
// store). One run at a time; overlapping runs are refused.
//
// Rules that keep passwords safe, also from a hostile service: only records
// whose encrypted payload opens are read, and where a secret goes is taken
// from that payload alone; a server whose secrets cannot be read (or
// encrypted) is never pushed, since its record would replace the account's
// password with nothing; a fetched record's secrets replace the local ones
// only when that record wins the merge, and otherwise fill in only what the
// device lacks. A store that fails inside a run fails the run.
class AccountSyncService final : public SyncService, public std::enable_shared_from_this<AccountSyncService>
{
public:
    using Json = nlohmann::ordered_json;

    struct Dependencies
    {
        std::shared_ptr<ApiService> api;
        std::shared_ptr<ServersRepository> repository;
        std::shared_ptr<EncryptionService> encryption;
        std::shared_ptr<KeychainService> keychain;
        SecureFileStorage* store = nullptr;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<TimerSource> timers;
        // Whether the account service can be reached at all; by default a
        // name look-up of the API base's host.
        std::function<QCoro::Task<bool>()> isOnline;
        // Removes a server the account reports deleted, the way a delete on
        // this device does; by default only from the repository.
        std::function<QCoro::Task<void>(QString)> removeLocally;
    };

    static constexpr auto kQueueKey = "pending_sync_operations";
    static constexpr auto kLastSyncKey = "last_sync_at";

    explicit AccountSyncService(Dependencies deps);
    ~AccountSyncService() override;

    QCoro::Task<SyncResult> syncServers(bool incrementalOnly = false) override;
    QCoro::Task<bool> pushServer(ServerModel server) override;
    QCoro::Task<bool> deleteServerFromCloud(QString serverId) override;
    QCoro::Task<int> getPendingOperationsCount() override;
    QCoro::Task<void> clearPendingOperations() override;
    QCoro::Task<std::optional<Timestamp>> getLastSyncTime() override;
    void startPeriodicSync(int minutes, std::function<void(const SyncResult&)> onRun = {}) override;
    void stopPeriodicSync() override;

    QCoro::Task<QList<PendingSyncOperation>> pendingOperations();
    bool isRunning() const { return m_running; }
    bool isPeriodicSyncRunning() const;

    // Online when the host's name resolves to at least one address.
    static QCoro::Task<bool> hostResolves(QString host);

private:
    QCoro::Task<SyncResult> run(bool incrementalOnly);
    QCoro::Task<void> processPendingOperations();
    QCoro::Task<void> addPendingOperation(PendingSyncOperation op);
    QCoro::Task<void> loadQueue();
    QCoro::Task<void> writeQueue();
    // The record to push, or none when the server's secrets cannot be read
    // or encrypted.
    QCoro::Task<std::optional<Json>> recordFor(ServerModel server);
    // The same from secrets already read; `readable` false when they could
    // not be.
    std::optional<Json> sealRecord(const ServerModel& server, bool readable,
                                   const std::optional<QString>& password,
                                   const std::optional<QString>& keyPassphrase);
    Timestamp now() const;

    Dependencies d;
    bool m_running = false;
    // The queue as last written; the store copy follows every change.
    std::optional<QList<PendingSyncOperation>> m_queue;
    std::optional<QFuture<void>> m_queueLoading;
    std::unique_ptr<TimerHandle> m_timer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quorvanth
