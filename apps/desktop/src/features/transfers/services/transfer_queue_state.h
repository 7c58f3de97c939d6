// The queue's private state, shared by the files that implement it:
// transfer_queue_service.cpp (the public operations and control),
// transfer_queue_state.cpp (collections, publication, history, saving and
// restoring) and transfer_attempts.cpp (scheduling and attempts). The box, the
// credentials, the leftovers, the resume decisions and the notices have
// classes of their own.
#pragma once

#include "bridge_generated/engine_lib_api.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/transfers/services/transfer_credentials_cache.h"
#include "features/transfers/services/transfer_engine_calls.h"
#include "features/transfers/services/transfer_failure.h"
#include "features/transfers/services/transfer_leftovers.h"
#include "features/transfers/services/transfer_notices.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/transfers/services/transfer_queue_store.h"
#include "features/transfers/services/transfer_resume.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <QCoro/QCoroTask>

#include <array>
#include <coroutine>
#include <deque>
#include <list>
#include <unordered_map>

namespace quorvanth {

namespace transfer_queue {

// Resumes the awaiting coroutine on a later turn of the event loop, so work
// started eagerly never runs inside the call that started it.
struct NextTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// An insertion-ordered map with O(1) lookup, insertion and removal.
template <class V> class OrderedMap
{
public:
    using Item = std::pair<QString, V>;
    bool contains(const QString& key) const { return m_index.count(key) > 0; }
    V* find(const QString& key)
    {
        const auto it = m_index.find(key);
        return it == m_index.end() ? nullptr : &it->second->second;
    }
    // Replaces in place, or appends. True when the key is new.
    bool set(const QString& key, V value)
    {
        if (V* old = find(key)) {
            *old = std::move(value);
            return false;
        }
        m_items.emplace_back(key, std::move(value));
        m_index.emplace(key, std::prev(m_items.end()));
        return true;
    }
    std::optional<V> take(const QString& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return std::nullopt;
        V value = std::move(it->second->second);
        m_items.erase(it->second);
        m_index.erase(it);
        return value;
    }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::list<Item> m_items;
    std::unordered_map<QString, typename std::list<Item>::iterator> m_index;
};

} // namespace transfer_queue

struct TransferQueueService::State
{
    template <class V> using OrderedMap = transfer_queue::OrderedMap<V>;

    // Builds the parts the queue is composed of; restores nothing yet.
    State(TransferQueueService* owner, TransferQueueDependencies dependencies);

    TransferQueueService* q = nullptr;
    TransferQueueDependencies deps;
    // The parts the queue is composed of.
    std::shared_ptr<TransferQueueStore> store;
    std::shared_ptr<TransferCredentialsCache> credentials;
    std::shared_ptr<TransferEngineCalls> engineCalls;
    std::shared_ptr<TransferLeftovers> leftovers;
    std::unique_ptr<TransferResume> resume;
    std::shared_ptr<TransferNotices> notices;

    int maxConcurrent = 3;
    bool autoRetry = true;
    int maxRetryAttempts = 3;

    // The waiting transfers: one FIFO lane per priority (of ids and the token
    // of the entry they were pushed for) and the index that owns the records.
    // An entry whose token no longer matches the index is a leftover of a
    // removal and is skipped, so removal by id never scans a lane.
    struct Waiting
    {
        TransferModel model;
        quint64 token = 0;
    };
    std::array<std::deque<std::pair<QString, quint64>>, 3> lanes;
    std::unordered_map<QString, Waiting> waiting;
    quint64 nextToken = 1;

    OrderedMap<TransferModel> active;
    OrderedMap<TransferModel> paused;
    OrderedMap<TransferModel> retryWaiting;
    OrderedMap<bool> pausedBySystem;
    std::unordered_map<QString, std::unique_ptr<TimerHandle>> retryTimers;
    std::deque<TransferModel> history;
    std::unordered_map<QString, int> historyIds;
    std::unordered_map<QString, bool> stopRequested;
    std::unordered_map<QString, qint64> attemptGeneration;
    // Numbers attempts across all ids and never goes back, so an attempt
    // that replaces a cancelled one never shares its number.
    qint64 lastGeneration = 0;
    // Transfers per server in the queue, running, waiting for a retry or
    // paused: whether its credentials are still needed.
    std::unordered_map<QString, int> serverUse;

    QList<TransferModel> pendingUpdates;
    bool deliveryPosted = false;
    bool streamClosed = false;

    bool disposed = false;
    bool holdScheduling = false;
    qint64 nowMicros() const { return deps.clock->nowMicros(); }
    Timestamp now() const { return Timestamp::fromMicrosecondsSinceEpoch(nowMicros()); }

    // --- collections (transfer_queue_state.cpp) ----------------------------
    void use(const QString& serverId, int delta);
    void setIn(OrderedMap<TransferModel>& map, const TransferModel& t);
    std::optional<TransferModel> takeFrom(OrderedMap<TransferModel>& map, const QString& id);
    void pushWaiting(const TransferModel& t, bool front);
    std::optional<TransferModel> takeWaiting(const QString& id);
    std::optional<TransferModel> popNextWaiting();
    // The waiting transfers in the order they will start.
    template <class F> void forEachWaiting(F f) const
    {
        for (int w = 2; w >= 0; --w) {
            for (const auto& [id, token] : lanes[size_t(w)]) {
                const auto it = waiting.find(id);
                if (it != waiting.end() && it->second.token == token)
                    f(it->second.model);
            }
        }
    }
    bool hasTransfersForServer(const QString& serverId) const { return serverUse.count(serverId) > 0; }
    // The unfinished record of that id, wherever it waits or runs.
    TransferModel* findUnfinished(const QString& id);

    // --- publication and history (transfer_queue_state.cpp) ---------------
    void emitSnapshot(const TransferModel& t, bool progressOnly = false);
    void deliver();
    void addToHistory(const TransferModel& t);
    int trimHistory();
    // Removes the matching records; their leftovers go with them.
    void removeHistoryWhere(const std::function<bool(const TransferModel&)>& match);
    void discardFromHistory(const TransferModel& t);
    // Takes the record out of the history with its partial file kept (a retry).
    std::optional<TransferModel> takeFromHistory(const QString& id);

    // --- control (transfer_queue_state.cpp) --------------------------------
    void tellEngineToStop(const QString& id);
    void cancel(const QString& id);
    void cancelAll();

    // --- scheduling and attempts (transfer_attempts.cpp) -------------------
    void processQueue();
    bool isStale(const QString& id, qint64 generation) const;
    void startTransfer(const TransferModel& taken);
    static QCoro::Task<void> runAttempt(QPointer<TransferQueueService> guard, TransferModel taken,
                                        qint64 generation);
    void updateActive(const QString& id, const TransferChanges& changes, bool progressOnly = false);
    void pollProgress(const QString& id, qint64 generation, qint64 attemptStart, qint64 offset);
    void completeTransfer(const TransferModel& taken, qint64 count, qint64 offset, qint64 attemptStart);
    void handleTransferError(const QString& id, const TransferFailure& failure);
    // A failure that ends after its attempt was paused or cancelled: what it
    // left at the destination still counts for the next attempt.
    void noteStaleFailure(const QString& id, const TransferFailure& failure);
    void onRetryTimer(const QString& id);
    void evictCredentialsIfUnused(const QString& serverId);

    // --- saving and restoring (transfer_queue_state.cpp) --------------------
    // What the box keeps of the queue as it stands.
    transfer_queue::SaveSnapshot snapshot() const;
    // Takes back what the box kept: the finished transfers younger than
    // `clearHistoryAfterDays` (when at least 1) to the history, the others
    // as paused.
    void restore(int clearHistoryAfterDays);
};

} // namespace quorvanth
