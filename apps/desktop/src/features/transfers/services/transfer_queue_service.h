#pragma once

#include "core/di/provider_container.h"
#include "features/transfers/models/transfer_model.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class AppNotifications;
class Clock;
class KeyValueBox;
class ServerCredentialsLookup;
class TimerSource;
class TransferKeepAlive;

// What the queue works with. Only `box` may be null (no persistence).
struct TransferQueueDependencies
{
    // The logins of the saved servers the transfers go to.
    std::shared_ptr<ServerCredentialsLookup> servers;
    std::shared_ptr<bridge::EngineLibApi> engine;
    std::shared_ptr<KeyValueBox> box;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<TimerSource> timers;
    std::shared_ptr<AppNotifications> notifications;
    std::shared_ptr<TransferKeepAlive> keepAlive;
};

// Runs every upload and download of the process: a priority queue in front
// of at most `maxConcurrent` tracked engine transfers, with progress, retries,
// pause/resume/cancel, a history of finished transfers, notifications, a
// keep-alive while busy, and persistence in the "transfers" box.
//
// Every operation answers at once and never fails for an unknown id. UI
// thread only.
class TransferQueueService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHistoryLimit = 500;

    // Restores the saved transfers at once: finished ones (younger than
    // `clearHistoryAfterDays`, when at least 1) to the history, unfinished
    // ones as paused. Nothing starts until the user resumes it.
    TransferQueueService(TransferQueueDependencies dependencies, int clearHistoryAfterDays,
                         QObject* parent = nullptr);
    ~TransferQueueService() override;

    // Adds a copy with status queued and queuedAt now at the end of the queue
    // and starts what the free slots allow.
    void enqueue(const TransferModel& transfer);
    // Pauses a running transfer; its engine transfer is told to stop.
    void pause(const QString& id);
    // Puts a paused transfer back at the front of the queue.
    void resume(const QString& id);
    // Cancels an unfinished transfer wherever it is; a running engine
    // transfer is told to stop.
    void cancel(const QString& id);
    void cancelAll();
    // Enqueues a failed or cancelled transfer of the history again under the
    // same id; it continues what earlier attempts left when that is still
    // valid (see the attempts), else starts from byte 0.
    void retry(const QString& id);
    // The finished transfers of that server, or of all servers. Publishes
    // nothing: views re-read historyTransfers().
    void clearHistory(std::optional<QString> serverId = std::nullopt);
    void removeFromHistory(const QString& id);

    // Running transfers in the order they started.
    QList<TransferModel> activeTransfers() const;
    // The queue in order, then the transfers waiting for a retry.
    QList<TransferModel> queuedTransfers() const;
    // In the order they were paused or restored.
    QList<TransferModel> pausedTransfers() const;
    // Newest first, at most kHistoryLimit.
    QList<TransferModel> historyTransfers() const;

    int maxConcurrent() const;
    // Clamped to 1..10; starts what the new limit allows.
    void setMaxConcurrent(int value);
    bool autoRetry() const;
    void setAutoRetry(bool value);
    int maxRetryAttempts() const;
    // Clamped to 0..10.
    void setMaxRetryAttempts(int value);
    bool showNotifications() const;
    void setShowNotifications(bool value);
    std::optional<QString> locale() const;
    // The language chosen in the settings, for notification and failure texts;
    // they take the interface's language for it (interfaceLanguage).
    void setLocale(std::optional<QString> value);

    // Saves, then cancels everything in memory without saving; afterwards
    // nothing is started, saved, notified or published.
    void dispose();
    bool isDisposed() const;

Q_SIGNALS:
    // Every snapshot published since the last delivery, in publication order
    // (one per change of any transfer). Delivered from the event loop, at most
    // once per turn; a listener sees only changes made after it connected.
    void transferUpdates(const QList<TransferModel>& snapshots);

private:
    struct State;
    std::unique_ptr<State> d;
};

// The process's queue. Reads the settings once at creation and then follows
// the concurrency, retry, notification and language settings; the app builds
// it, as it wires the queue to the saved servers and the settings.
extern const Provider<TransferQueueService> transferQueueServiceProvider;

} // namespace quorvanth
