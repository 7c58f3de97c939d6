#include "features/transfers/services/transfer_queue_service.h"

#include "bridge_generated/engine_lib_api.h"
#include "core/di/async_value.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box.h"
#include "core/utils/clock.h"
#include "core/utils/logger.h"
#include "features/servers/models/trust_challenge.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/transfers/services/transfer_files.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/services/keychain_service.h"

#include <QCoreApplication>
#include <QFuture>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <array>
#include <cmath>
#include <coroutine>
#include <deque>
#include <list>
#include <unordered_map>

namespace quorvanth {

namespace {

using Json = nlohmann::ordered_json;
constexpr qint64 kDebounceMicros = 500'000;
constexpr qint64 kMaxWaitMicros = 2'000'000;
constexpr auto kPollInterval = std::chrono::milliseconds(250);
constexpr auto kTransfersKey = "transfers";
constexpr auto kPausedBySystemKey = "transfers_paused_by_system";

// Resumes the awaiting coroutine on a later turn of the event loop, so work
// started eagerly never runs inside the call that started it.
struct NextTurn
{
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

// An insertion-ordered map with O(1) lookup, insertion and removal.
template <class V>
class OrderedMap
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

// The outcome of one engine call, awaited by its attempt and by the next
// attempt of the same id: the byte count, or none when the call failed.
struct EngineOutcome
{
    QPromise<void> promise;
    QFuture<void> future;
    std::optional<qint64> bytes;
    std::exception_ptr error;
    EngineOutcome()
    {
        future = promise.future();
        promise.start();
    }
};

QCoro::Task<void> runEngineCall(std::shared_ptr<bridge::EngineLibApi> engine, bridge::ConnectionArgs args,
                                TransferDirection direction, QString localPath, QString remotePath,
                                quint64 offset, QString id, std::shared_ptr<EngineOutcome> outcome)
{
    try {
        const quint64 bytes =
            direction == TransferDirection::upload
                ? co_await engine->uploadFileTracked(std::move(args), localPath, remotePath, offset, id)
                : co_await engine->downloadFileTracked(std::move(args), remotePath, localPath, offset, id);
        outcome->bytes = qint64(bytes);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->promise.finish();
}

bool isFresh(const TransferModel& t)
{
    return !t.startedAt && !t.isResume && t.retryCount == 0 && t.transferredBytes == 0;
}

int weight(TransferPriority p)
{
    return int(p);
}

// The list of the box: running, waiting, retry-waiting, paused, history.
struct SaveSnapshot
{
    std::vector<TransferModel> records;
    QStringList pausedBySystem;
};

std::pair<std::string, std::string> encode(const SaveSnapshot& snapshot)
{
    Json list = Json::array();
    for (const TransferModel& t : snapshot.records)
        list.push_back(t.toJson());
    Json ids = Json::array();
    for (const QString& id : snapshot.pausedBySystem)
        ids.push_back(id.toStdString());
    return {list.dump(), ids.dump()};
}

class ByteCountMismatch : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

struct TransferQueueService::State
{
    TransferQueueService* q = nullptr;
    TransferQueueDependencies deps;

    int maxConcurrent = 3;
    bool autoRetry = true;
    int maxRetryAttempts = 3;
    bool showNotifications = true;
    std::optional<QString> locale;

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
    std::unordered_map<QString, std::shared_ptr<EngineOutcome>> previousAttempt;
    std::unordered_map<QString, bridge::ConnectionArgs> credentialsCache;
    // Transfers per server in the queue, running, waiting for a retry or
    // paused: whether its credentials are still needed.
    std::unordered_map<QString, int> serverUse;

    QList<TransferModel> pendingUpdates;
    bool deliveryPosted = false;
    bool streamClosed = false;

    std::unique_ptr<TimerHandle> persistTimer;
    qint64 firstUnsavedAt = -1;
    qint64 lastSaveAt = std::numeric_limits<qint64>::min() / 2;
    quint64 saveSequence = 0;
    quint64 writtenSequence = 0;

    bool disposed = false;
    bool holdScheduling = false;
    bool keepAliveActive = false;
    bool keepAliveStarted = false;
    quint64 keepAliveEpoch = 0;

    const Logger& log() const { return *deps.logger; }
    qint64 nowMicros() const { return deps.clock->nowMicros(); }
    Timestamp now() const { return Timestamp::fromMicrosecondsSinceEpoch(nowMicros()); }

    // --- collections -------------------------------------------------------

    void use(const QString& serverId, int delta)
    {
        int& n = serverUse[serverId];
        n += delta;
        if (n <= 0)
            serverUse.erase(serverId);
    }
    void setIn(OrderedMap<TransferModel>& map, const TransferModel& t)
    {
        if (map.set(t.id, t))
            use(t.serverId, 1);
    }
    std::optional<TransferModel> takeFrom(OrderedMap<TransferModel>& map, const QString& id)
    {
        auto t = map.take(id);
        if (t)
            use(t->serverId, -1);
        return t;
    }
    void pushWaiting(const TransferModel& t, bool front)
    {
        takeWaiting(t.id);
        const quint64 token = nextToken++;
        auto& lane = lanes[size_t(weight(t.priority))];
        if (front)
            lane.emplace_front(t.id, token);
        else
            lane.emplace_back(t.id, token);
        waiting.emplace(t.id, Waiting{t, token});
        use(t.serverId, 1);
    }
    std::optional<TransferModel> takeWaiting(const QString& id)
    {
        const auto it = waiting.find(id);
        if (it == waiting.end())
            return std::nullopt;
        TransferModel t = std::move(it->second.model);
        waiting.erase(it);
        use(t.serverId, -1);
        return t;
    }
    std::optional<TransferModel> popNextWaiting()
    {
        for (int w = 2; w >= 0; --w) {
            auto& lane = lanes[size_t(w)];
            while (!lane.empty()) {
                auto [id, token] = std::move(lane.front());
                lane.pop_front();
                const auto it = waiting.find(id);
                if (it != waiting.end() && it->second.token == token)
                    return takeWaiting(id);
            }
        }
        return std::nullopt;
    }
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

    // --- publication -------------------------------------------------------

    void emitSnapshot(const TransferModel& t, bool progressOnly = false)
    {
        if (t.isFinished())
            addToHistory(t);
        if (!streamClosed) {
            pendingUpdates.append(t);
            if (!deliveryPosted) {
                deliveryPosted = true;
                QMetaObject::invokeMethod(q, [this] { deliver(); }, Qt::QueuedConnection);
            }
        }
        schedulePersist(progressOnly);
        syncKeepAlive();
    }
    void deliver()
    {
        deliveryPosted = false;
        if (pendingUpdates.isEmpty())
            return;
        QList<TransferModel> batch;
        batch.swap(pendingUpdates);
        Q_EMIT q->transferUpdates(batch);
    }
    void addToHistory(const TransferModel& t)
    {
        if (historyIds.count(t.id)) {
            history.erase(std::remove_if(history.begin(), history.end(),
                                         [&](const TransferModel& h) { return h.id == t.id; }),
                          history.end());
            historyIds.erase(t.id);
        }
        history.push_front(t);
        ++historyIds[t.id];
        trimHistory();
    }
    int trimHistory()
    {
        int dropped = 0;
        while (history.size() > size_t(kHistoryLimit)) {
            const QString id = history.back().id;
            history.pop_back();
            if (--historyIds[id] <= 0)
                historyIds.erase(id);
            ++dropped;
        }
        return dropped;
    }
    void removeHistoryWhere(const std::function<bool(const TransferModel&)>& match)
    {
        history.erase(std::remove_if(history.begin(), history.end(), match), history.end());
        historyIds.clear();
        for (const TransferModel& t : history)
            ++historyIds[t.id];
    }

    // --- scheduling --------------------------------------------------------

    void processQueue()
    {
        if (disposed || holdScheduling || waiting.empty() || active.size() >= size_t(maxConcurrent))
            return;
        while (active.size() < size_t(maxConcurrent)) {
            auto next = popNextWaiting();
            if (!next)
                break;
            startTransfer(*next);
        }
    }

    bool isStale(const QString& id, qint64 generation) const
    {
        const auto stop = stopRequested.find(id);
        if (stop != stopRequested.end() && stop->second)
            return true;
        const auto gen = attemptGeneration.find(id);
        return gen == attemptGeneration.end() || gen->second != generation;
    }

    void startTransfer(const TransferModel& taken)
    {
        log().info(QStringLiteral("Starting transfer: ") + taken.fileName);
        const TransferModel connecting = taken.copyWith(
            {.status = TransferStatus::connecting, .errorMessage = std::nullopt, .startedAt = now()});
        setIn(active, connecting);
        stopRequested[taken.id] = false;
        const qint64 generation = ++attemptGeneration[taken.id];
        emitSnapshot(connecting);
        runAttempt(QPointer<TransferQueueService>(q), taken, generation);
    }

    static QCoro::Task<void> runAttempt(QPointer<TransferQueueService> guard, TransferModel taken, qint64 generation)
    {
        // Yield first: whatever called us (a cancelAll, say) finishes before
        // this attempt does any work, and may make it stale.
        co_await NextTurn{};
        const QString id = taken.id;
        auto stale = [&] { return !guard || guard->d->isStale(id, generation); };
        if (stale())
            co_return;
        std::exception_ptr failure;
        try {
            std::optional<bridge::ConnectionArgs> creds = co_await guard->d->getCredentials(taken.serverId);
            if (stale())
                co_return;
            if (!creds) {
                guard->d->handleTransferError(id, QStringLiteral("Server not found: ") + taken.serverId, false);
                co_return;
            }
            std::optional<qint64> previous;
            if (const auto it = guard->d->previousAttempt.find(id); it != guard->d->previousAttempt.end()) {
                guard->d->log().debug(QStringLiteral("Waiting for the previous attempt of ") + taken.fileName);
                const std::shared_ptr<EngineOutcome> earlier = it->second;
                co_await earlier->future;
                if (stale())
                    co_return;
                previous = earlier->bytes;
            }
            State* d = guard->d.get();
            d->updateActive(id, {.status = TransferStatus::transferring});
            const qint64 attemptStart = d->nowMicros();
            qint64 offset = 0;
            qint64 count = 0;
            if (previous && taken.totalBytes >= 1 && *previous >= taken.totalBytes) {
                count = *previous;
            } else {
                if (taken.direction == TransferDirection::upload) {
                    offset = co_await d->uploadResumeOffset(taken, *creds);
                    if (stale())
                        co_return;
                    d = guard->d.get();
                } else {
                    offset = downloadResumeOffset(taken);
                }
                if (offset > 0) {
                    d->log().info(QStringLiteral("Resuming %1 %2 from byte %3")
                                      .arg(taken.direction == TransferDirection::upload ? QStringLiteral("upload")
                                                                                        : QStringLiteral("download"),
                                           taken.fileName, QString::number(offset)));
                    d->updateActive(id, {.transferredBytes = offset, .isResume = true});
                }
                auto outcome = std::make_shared<EngineOutcome>();
                d->previousAttempt[id] = outcome;
                const QString localTarget = taken.direction == TransferDirection::download
                                                ? TransferFiles::partPath(taken.localPath)
                                                : taken.localPath;
                runEngineCall(d->deps.engine, *creds, taken.direction, localTarget, taken.remotePath,
                              quint64(offset), id, outcome);
                auto poll = d->deps.timers->periodic(kPollInterval, [guard, id, generation, attemptStart, offset] {
                    if (guard)
                        guard->d->pollProgress(id, generation, attemptStart, offset);
                });
                co_await outcome->future;
                poll.reset();
                if (!guard)
                    co_return;
                d = guard->d.get();
                if (const auto it = d->previousAttempt.find(id); it != d->previousAttempt.end() && it->second == outcome)
                    d->previousAttempt.erase(it);
                if (outcome->error)
                    std::rethrow_exception(outcome->error);
                count = *outcome->bytes;
            }
            if (stale())
                co_return;
            d = guard->d.get();
            d->completeTransfer(taken, count, offset, attemptStart);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !guard)
            co_return;
        State* d = guard->d.get();
        const QString message = errorText(failure);
        if (d->isStale(id, generation)) {
            d->log().debug(QStringLiteral("Superseded attempt of %1 ended: %2").arg(taken.fileName, message));
            co_return;
        }
        if (TrustChallenge::tryParse(failure)) {
            d->log().warning(QStringLiteral("Transfer stopped on a trust decision: ") + taken.fileName);
            d->handleTransferError(id, message, false);
        } else {
            d->log().log(LogLevel::error, QStringLiteral("Transfer failed: ") + taken.fileName, message);
            d->handleTransferError(id, message, true);
        }
    }

    void updateActive(const QString& id, const TransferChanges& changes, bool progressOnly = false)
    {
        TransferModel* current = active.find(id);
        if (!current)
            return;
        *current = current->copyWith(changes);
        emitSnapshot(*current, progressOnly);
    }

    static qint64 speedOf(qint64 bytes, qint64 offset, qint64 elapsedMicros)
    {
        const qint64 ofAttempt = std::clamp(bytes - offset, qint64(0), std::max(bytes, qint64(0)));
        const qint64 ms = elapsedMicros / 1000;
        if (ms <= 0)
            return 0;
        return qint64(std::llround(double(ofAttempt) / double(ms) * 1000.0));
    }

    void pollProgress(const QString& id, qint64 generation, qint64 attemptStart, qint64 offset)
    {
        if (isStale(id, generation))
            return;
        std::optional<bridge::TransferProgress> progress;
        try {
            progress = deps.engine->getTransferProgress(id);
        } catch (...) {
            return;
        }
        const TransferModel* current = active.find(id);
        if (!progress || !current || qint64(progress->bytesTransferred) == current->transferredBytes)
            return;
        const qint64 bytes = qint64(progress->bytesTransferred);
        TransferChanges changes{.transferredBytes = bytes,
                                .speedBytesPerSecond = speedOf(bytes, offset, nowMicros() - attemptStart)};
        if (current->totalBytes < 1)
            changes.totalBytes = qint64(progress->totalBytes);
        updateActive(id, changes, true);
    }

    void completeTransfer(const TransferModel& taken, qint64 count, qint64 offset, qint64 attemptStart)
    {
        const TransferModel* current = active.find(taken.id);
        if (!current)
            return;
        if (current->totalBytes >= 1 && count != current->totalBytes)
            throw ByteCountMismatch(QStringLiteral("Transferred %1 of %2 bytes")
                                        .arg(count)
                                        .arg(current->totalBytes)
                                        .toStdString());
        TransferModel done = current->copyWith({.status = TransferStatus::completed,
                                                .transferredBytes = count,
                                                .speedBytesPerSecond =
                                                    speedOf(count, offset, nowMicros() - attemptStart),
                                                .completedAt = now()});
        if (taken.direction == TransferDirection::download) {
            // Only a complete file takes the final name; an existing file of
            // that name is kept unless the transfer says to replace it.
            const QString finalPath = TransferFiles::finishDownload(taken.localPath, taken.overwriteExisting);
            done.localPath = finalPath;
            if (finalPath != taken.localPath) {
                const qsizetype slash = finalPath.lastIndexOf(QLatin1Char('/'));
                done.fileName = finalPath.mid(slash + 1);
            }
        }
        takeFrom(active, taken.id);
        stopRequested.erase(taken.id);
        attemptGeneration.erase(taken.id);
        emitSnapshot(done);
        log().info(QStringLiteral("Transfer completed: %1 (%2 bytes)").arg(done.fileName).arg(count));
        notifyFinished(done);
        processQueue();
        evictCredentialsIfUnused(done.serverId);
    }

    void handleTransferError(const QString& id, const QString& message, bool retryable)
    {
        auto removed = takeFrom(active, id);
        stopRequested.erase(id);
        attemptGeneration.erase(id);
        if (!removed) {
            processQueue();
            return;
        }
        const TransferModel t = withPartialProgress(*removed);
        const bool retry = retryable && autoRetry && t.retryOnFailure && t.retryCount < maxRetryAttempts;
        if (!retry) {
            const TransferModel failed = t.copyWith({.status = TransferStatus::failed,
                                                     .speedBytesPerSecond = 0,
                                                     .errorMessage = message,
                                                     .completedAt = now()});
            emitSnapshot(failed);
            notifyFinished(failed);
            processQueue();
            evictCredentialsIfUnused(failed.serverId);
            return;
        }
        const qint64 n = t.retryCount + 1;
        log().warning(QStringLiteral("Retrying transfer: %1 (attempt %2/%3 in %4s)")
                          .arg(t.fileName)
                          .arg(n)
                          .arg(maxRetryAttempts)
                          .arg(2 * n));
        const TransferModel waitingCopy = t.copyWith({.status = TransferStatus::queued,
                                                      .speedBytesPerSecond = 0,
                                                      .errorMessage = std::nullopt,
                                                      .retryCount = n});
        setIn(retryWaiting, waitingCopy);
        emitSnapshot(waitingCopy);
        retryTimers[id] = deps.timers->singleShot(std::chrono::seconds(2 * n), [this, id] { onRetryTimer(id); });
        processQueue();
    }

    void onRetryTimer(const QString& id)
    {
        // The handle is running this call: release it afterwards.
        auto handle = std::move(retryTimers[id]);
        retryTimers.erase(id);
        auto t = takeFrom(retryWaiting, id);
        if (t && !disposed) {
            pushWaiting(*t, true);
            processQueue();
        }
        QMetaObject::invokeMethod(q, [h = std::shared_ptr<TimerHandle>(std::move(handle))] {}, Qt::QueuedConnection);
    }

    // --- files and offsets -------------------------------------------------

    TransferModel withPartialProgress(const TransferModel& t) const
    {
        if (t.direction == TransferDirection::upload)
            return t;
        const auto size = TransferFiles::fileSize(TransferFiles::partPath(t.localPath));
        if (!size || *size <= 0 || (t.totalBytes >= 1 && t.totalBytes < *size))
            return t;
        return t.copyWith({.transferredBytes = *size});
    }

    static qint64 downloadResumeOffset(const TransferModel& t)
    {
        if (isFresh(t) || t.totalBytes <= 0)
            return 0;
        // Only our own partial file counts, never a file of the final name.
        const auto size = TransferFiles::fileSize(TransferFiles::partPath(t.localPath));
        return size && *size > 0 && *size < t.totalBytes ? *size : 0;
    }

    QCoro::Task<qint64> uploadResumeOffset(TransferModel t, bridge::ConnectionArgs creds)
    {
        if (isFresh(t))
            co_return 0;
        const qint64 local = TransferFiles::fileSize(t.localPath).value_or(t.totalBytes);
        // Bytes on the server count only when this transfer sent them: a
        // remote file larger than what it sent is somebody else's.
        if (local <= 0 || t.transferredBytes <= 0)
            co_return 0;
        // This state may be gone when the answer comes: hold what is used.
        auto engine = deps.engine;
        auto logger = deps.logger;
        try {
            const auto remote = co_await engine->getRemoteFileSize(creds, t.remotePath);
            if (remote && qint64(*remote) >= 1 && qint64(*remote) < local && qint64(*remote) <= t.transferredBytes)
                co_return qint64(*remote);
            co_return 0;
        } catch (const std::exception& e) {
            logger->warning(QStringLiteral("Could not read the remote size of %1, uploading from the start")
                                .arg(t.fileName),
                            &e);
        }
        co_return 0;
    }

    // --- credentials -------------------------------------------------------

    QCoro::Task<std::optional<bridge::ConnectionArgs>> getCredentials(QString serverId)
    {
        if (const auto it = credentialsCache.find(serverId); it != credentialsCache.end())
            co_return it->second;
        // Everything below may outlive this state: hold what it uses.
        auto servers = deps.servers;
        auto keychain = deps.keychain;
        auto logger = deps.logger;
        QPointer<TransferQueueService> guard(q);
        // A failed read throws and is retried; only a list read in full
        // that lacks the server means it is gone.
        const auto server = co_await servers->findServer(serverId);
        if (!server) {
            logger->error(QStringLiteral("Server not found: ") + serverId);
            co_return std::nullopt;
        }
        const auto password = co_await keychain->getPassword(serverId);
        bridge::ConnectionArgs args;
        args.host = server->host;
        args.port = server->port;
        args.protocol = protocolName(server->protocol);
        args.username = server->username;
        args.password = password.value_or(QString());
        const QString keyPath = server->privateKeyPath.value_or(QString()).trimmed();
        if (server->authMethod == AuthMethod::privateKey && !keyPath.isEmpty()) {
            args.keyPath = keyPath;
            args.keyPassphrase = co_await keychain->resolveKeyPassphrase(serverId);
        }
        if (guard && !guard->d->disposed)
            guard->d->credentialsCache[serverId] = args;
        co_return args;
    }

    void evictCredentialsIfUnused(const QString& serverId)
    {
        if (hasTransfersForServer(serverId))
            return;
        if (credentialsCache.erase(serverId) > 0)
            log().debug(QStringLiteral("Evicted credentials cache for server: ") + serverId);
    }

    // --- notifications and keep-alive --------------------------------------

    const AppLocalizations& l10n() const
    {
        QString code = locale.value_or(QString());
        if (code.isEmpty()) {
            code = QLocale::system().name();
            const qsizetype cut = code.indexOf(QRegularExpression(QStringLiteral("[_-]")));
            if (cut >= 0)
                code = code.left(cut);
        }
        try {
            return lookupAppLocalizations(code);
        } catch (...) {
            return lookupAppLocalizations(QStringLiteral("en"));
        }
    }

    void notifyFinished(const TransferModel& t)
    {
        if (!showNotifications || disposed || !deps.notifications)
            return;
        const AppLocalizations& texts = l10n();
        const bool completed = t.status == TransferStatus::completed;
        const QString title =
            completed ? texts.transfers_notify_completedTitle() : texts.transfers_notify_failedTitle();
        const QString body = completed ? texts.transfers_notify_completedBody(t.fileName)
                                       : texts.transfers_notify_failedBody(t.fileName);
        showNotification(deps.notifications, deps.logger, title, body);
    }

    static QCoro::Task<void> showNotification(std::shared_ptr<AppNotifications> notifications,
                                              std::shared_ptr<const Logger> logger, QString title, QString body)
    {
        try {
            co_await notifications->show(title, body);
        } catch (const std::exception& e) {
            logger->warning(QStringLiteral("Could not show a notification"), &e);
        } catch (...) {
            logger->warning(QStringLiteral("Could not show a notification"));
        }
    }

    void syncKeepAlive()
    {
        if (disposed)
            return;
        const bool busy = !active.empty() || !waiting.empty();
        if (busy && !keepAliveActive) {
            keepAliveActive = true;
            startKeepAlive(QPointer<TransferQueueService>(q), ++keepAliveEpoch);
        } else if (!busy && keepAliveActive) {
            stopKeepAlive();
        }
    }

    void stopKeepAlive()
    {
        keepAliveActive = false;
        ++keepAliveEpoch;
        if (keepAliveStarted && deps.keepAlive) {
            keepAliveStarted = false;
            deps.keepAlive->stop();
        }
    }

    static QCoro::Task<void> startKeepAlive(QPointer<TransferQueueService> guard, quint64 epoch)
    {
        if (auto notifications = guard->d->deps.notifications)
            co_await notifications->ensureReady();
        if (!guard)
            co_return;
        State* d = guard->d.get();
        // Stopped (or restarted) while the notification service got ready.
        if (d->disposed || !d->keepAliveActive || d->keepAliveEpoch != epoch || d->keepAliveStarted ||
            !d->deps.keepAlive)
            co_return;
        d->keepAliveStarted = true;
        d->deps.keepAlive->start(QStringLiteral("Quorvanth"), d->l10n().transfers_keepAliveNotificationBody());
    }

    // --- persistence -------------------------------------------------------

    void schedulePersist(bool progressOnly)
    {
        if (disposed || !deps.box)
            return;
        const qint64 now = nowMicros();
        if (firstUnsavedAt < 0)
            firstUnsavedAt = now;
        qint64 due;
        if (progressOnly) {
            // Progress alone never pushes a pending save back, and is saved
            // at most once per maximum wait.
            if (persistTimer && persistTimer->isActive())
                return;
            due = std::max(now + kDebounceMicros, lastSaveAt + kMaxWaitMicros);
        } else {
            // Trailing debounce, but never later than the maximum wait after
            // the first unsaved change, so a busy queue is still saved.
            due = std::max(now, std::min(now + kDebounceMicros, firstUnsavedAt + kMaxWaitMicros));
        }
        persistTimer = deps.timers->singleShot(std::chrono::milliseconds((due - now + 999) / 1000),
                                               [this] { onPersistTimer(); });
    }

    SaveSnapshot snapshot() const
    {
        SaveSnapshot s;
        s.records.reserve(active.size() + waiting.size() + retryWaiting.size() + paused.size() + history.size());
        for (const auto& [id, t] : active)
            s.records.push_back(t);
        forEachWaiting([&](const TransferModel& t) { s.records.push_back(t); });
        for (const auto& [id, t] : retryWaiting)
            s.records.push_back(t);
        for (const auto& [id, t] : paused)
            s.records.push_back(t);
        for (const TransferModel& t : history)
            s.records.push_back(t);
        for (const auto& [id, flag] : pausedBySystem) {
            if (paused.contains(id))
                s.pausedBySystem << id;
        }
        return s;
    }

    void onPersistTimer()
    {
        // The timer is the one calling us: let it finish before it goes.
        if (persistTimer)
            QMetaObject::invokeMethod(q, [h = std::shared_ptr<TimerHandle>(std::move(persistTimer))] {},
                                      Qt::QueuedConnection);
        if (!disposed)
            persistNow(true);
    }

    void persistNow(bool offThread)
    {
        persistTimer.reset();
        firstUnsavedAt = -1;
        lastSaveAt = nowMicros();
        if (!deps.box)
            return;
        const quint64 sequence = ++saveSequence;
        SaveSnapshot s = snapshot();
        if (!offThread) {
            try {
                write(sequence, encode(s));
            } catch (const std::exception& e) {
                log().error(QStringLiteral("Could not save the transfers"), &e);
            }
            return;
        }
        encodeAndWrite(QPointer<TransferQueueService>(q), sequence, std::move(s));
    }

    static QCoro::Task<void> encodeAndWrite(QPointer<TransferQueueService> guard, quint64 sequence, SaveSnapshot s)
    {
        // The records are values: encoding them on a worker cannot race the
        // queue, which goes on changing its own copies.
        QFuture<std::pair<std::string, std::string>> encoded =
            QtConcurrent::run([s = std::move(s)] { return encode(s); });
        std::pair<std::string, std::string> texts;
        QString failure;
        try {
            texts = co_await encoded;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!guard)
            co_return;
        State* d = guard->d.get();
        if (!failure.isEmpty()) {
            d->log().log(LogLevel::error, QStringLiteral("Could not save the transfers"), failure);
            co_return;
        }
        try {
            d->write(sequence, texts);
        } catch (const std::exception& e) {
            d->log().error(QStringLiteral("Could not save the transfers"), &e);
        }
    }

    void write(quint64 sequence, const std::pair<std::string, std::string>& texts)
    {
        // An older save that finished encoding late never replaces a newer one.
        if (sequence <= writtenSequence || !deps.box)
            return;
        writtenSequence = sequence;
        deps.box->putString(QLatin1String(kTransfersKey), QString::fromStdString(texts.first));
        deps.box->putString(QLatin1String(kPausedBySystemKey), QString::fromStdString(texts.second));
    }

    QSet<QString> loadPausedBySystem() const
    {
        QSet<QString> ids;
        std::optional<QString> text;
        try {
            text = deps.box->getString(QLatin1String(kPausedBySystemKey));
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Could not read the interrupted transfers"), &e);
            return ids;
        }
        if (!text || text->isEmpty())
            return ids;
        try {
            const Json list = Json::parse(text->toStdString());
            if (!list.is_array())
                throw std::runtime_error("not a list");
            for (const Json& id : list) {
                if (id.is_string())
                    ids.insert(QString::fromStdString(id.get<std::string>()));
            }
        } catch (const std::exception& e) {
            log().warning(QStringLiteral("Could not read the interrupted transfers"), &e);
            return {};
        }
        return ids;
    }

    void loadPersisted(int clearHistoryAfterDays)
    {
        if (!deps.box)
            return;
        std::optional<QString> text;
        Json list;
        try {
            text = deps.box->getString(QLatin1String(kTransfersKey));
            if (!text || text->isEmpty())
                return;
            list = Json::parse(text->toStdString());
            if (!list.is_array())
                throw std::runtime_error("the saved transfers are not a list");
        } catch (const std::exception& e) {
            log().error(QStringLiteral("Could not restore the transfers"), &e);
            return;
        }
        const QSet<QString> interrupted = loadPausedBySystem();
        std::optional<qint64> cutoff;
        if (clearHistoryAfterDays >= 1)
            cutoff = nowMicros() - qint64(clearHistoryAfterDays) * 24 * 3600 * 1'000'000;
        int pruned = 0;
        std::vector<TransferModel> finished;
        for (const Json& element : list) {
            TransferModel t;
            try {
                t = TransferModel::fromJson(element);
            } catch (const std::exception& e) {
                ++pruned;
                log().warning(QStringLiteral("Skipped a saved transfer that could not be read"), &e);
                continue;
            }
            if (t.isFinished()) {
                const auto time = t.completedAt ? t.completedAt : t.queuedAt;
                if (!cutoff || !time || time->microsecondsSinceEpoch() >= *cutoff)
                    finished.push_back(std::move(t));
                else
                    ++pruned;
                continue;
            }
            const bool pausedByUser = t.status == TransferStatus::paused && !interrupted.contains(t.id);
            const TransferModel restored =
                withPartialProgress(t).copyWith({.status = TransferStatus::paused, .speedBytesPerSecond = 0});
            setIn(paused, restored);
            if (!pausedByUser)
                pausedBySystem.set(t.id, true);
        }
        const auto key = [](const TransferModel& t) {
            const auto time = t.completedAt ? t.completedAt : t.queuedAt;
            return time ? time->microsecondsSinceEpoch() : std::numeric_limits<qint64>::min();
        };
        std::stable_sort(finished.begin(), finished.end(),
                         [&](const TransferModel& a, const TransferModel& b) { return key(a) > key(b); });
        for (TransferModel& t : finished) {
            history.push_back(std::move(t));
            ++historyIds[history.back().id];
        }
        pruned += trimHistory();
        QString line = QStringLiteral("Restored %1 finished and %2 interrupted transfers (%3 resumable automatically)")
                           .arg(history.size())
                           .arg(paused.size())
                           .arg(pausedBySystem.size());
        if (pruned > 0)
            line += QStringLiteral(" (%1 pruned)").arg(pruned);
        log().info(line);
        if (pruned > 0 || !pausedBySystem.empty())
            schedulePersist(false);
    }

    // --- control -----------------------------------------------------------

    void tellEngineToStop(const QString& id)
    {
        // The running call then ends soon with an error that the stale
        // attempt discards; the engine stops writing at once.
        if (!previousAttempt.count(id))
            return;
        try {
            deps.engine->cancelTransfer(id);
        } catch (const std::exception& e) {
            log().debug(QStringLiteral("Could not stop the engine transfer %1: %2").arg(id, QString::fromUtf8(e.what())));
        }
    }

    void cancel(const QString& id)
    {
        log().debug(QStringLiteral("Cancelling transfer: ") + id);
        stopRequested[id] = true;
        auto fromQueue = takeWaiting(id);
        if (const auto timer = retryTimers.find(id); timer != retryTimers.end())
            retryTimers.erase(timer);
        auto fromRetry = takeFrom(retryWaiting, id);
        pausedBySystem.take(id);
        auto fromPaused = takeFrom(paused, id);
        auto fromActive = takeFrom(active, id);
        if (fromActive)
            tellEngineToStop(id);
        std::optional<TransferModel> reported = fromActive    ? fromActive
                                                : fromPaused ? fromPaused
                                                : fromRetry  ? fromRetry
                                                             : fromQueue;
        if (reported) {
            emitSnapshot(reported->copyWith(
                {.status = TransferStatus::cancelled, .speedBytesPerSecond = 0, .completedAt = now()}));
        }
        stopRequested.erase(id);
        attemptGeneration.erase(id);
        processQueue();
        if (reported)
            evictCredentialsIfUnused(reported->serverId);
    }

    void cancelAll()
    {
        log().debug(QStringLiteral("Cancelling all transfers"));
        QStringList ids;
        QSet<QString> seen;
        const auto add = [&](const QString& id) {
            if (!seen.contains(id)) {
                seen.insert(id);
                ids << id;
            }
        };
        for (const auto& [id, t] : active)
            add(id);
        forEachWaiting([&](const TransferModel& t) { add(t.id); });
        for (const auto& [id, t] : retryWaiting)
            add(id);
        for (const auto& [id, t] : paused)
            add(id);
        // Nothing may start in a slot that one of these cancellations frees.
        const bool held = holdScheduling;
        holdScheduling = true;
        for (const QString& id : ids)
            cancel(id);
        holdScheduling = held;
        processQueue();
    }
};

TransferQueueService::TransferQueueService(TransferQueueDependencies dependencies, int clearHistoryAfterDays,
                                           QObject* parent)
    : QObject(parent), d(std::make_unique<State>())
{
    d->q = this;
    d->deps = std::move(dependencies);
    d->loadPersisted(clearHistoryAfterDays);
}

TransferQueueService::~TransferQueueService()
{
    if (!d->disposed)
        dispose();
}

void TransferQueueService::enqueue(const TransferModel& transfer)
{
    d->log().debug(QStringLiteral("Enqueueing transfer: ") + transfer.fileName);
    const TransferModel queued = transfer.copyWith({.status = TransferStatus::queued, .queuedAt = d->now()});
    d->pushWaiting(queued, false);
    d->emitSnapshot(queued);
    d->processQueue();
}

void TransferQueueService::pause(const QString& id)
{
    d->log().debug(QStringLiteral("Pausing transfer: ") + id);
    d->stopRequested[id] = true;
    d->pausedBySystem.take(id);
    auto running = d->takeFrom(d->active, id);
    if (!running)
        return;
    d->tellEngineToStop(id);
    const TransferModel paused = d->withPartialProgress(*running).copyWith(
        {.status = TransferStatus::paused, .speedBytesPerSecond = 0});
    d->setIn(d->paused, paused);
    d->emitSnapshot(paused);
    d->processQueue();
}

void TransferQueueService::resume(const QString& id)
{
    d->log().debug(QStringLiteral("Resuming transfer: ") + id);
    d->pausedBySystem.take(id);
    auto paused = d->takeFrom(d->paused, id);
    if (!paused)
        return;
    const TransferModel queued =
        paused->copyWith({.status = TransferStatus::queued,
                          .errorMessage = std::nullopt,
                          .isResume = true,
                          .originalTransferId = paused->originalTransferId.value_or(paused->id)});
    d->pushWaiting(queued, true);
    d->emitSnapshot(queued);
    d->processQueue();
}

void TransferQueueService::cancel(const QString& id)
{
    d->cancel(id);
}

void TransferQueueService::cancelAll()
{
    d->cancelAll();
}

void TransferQueueService::retry(const QString& id)
{
    const auto it = std::find_if(d->history.begin(), d->history.end(), [&](const TransferModel& t) {
        return t.id == id && (t.status == TransferStatus::failed || t.status == TransferStatus::cancelled);
    });
    if (it == d->history.end())
        return;
    const TransferModel again = it->copyWith({.status = TransferStatus::queued,
                                              .transferredBytes = 0,
                                              .speedBytesPerSecond = 0,
                                              .errorMessage = std::nullopt,
                                              .startedAt = std::nullopt,
                                              .completedAt = std::nullopt,
                                              .retryCount = 0,
                                              .isResume = false,
                                              .originalTransferId = std::nullopt});
    removeFromHistory(id);
    enqueue(again);
}

void TransferQueueService::clearHistory(std::optional<QString> serverId)
{
    if (serverId)
        d->removeHistoryWhere([&](const TransferModel& t) { return t.serverId == *serverId; });
    else
        d->removeHistoryWhere([](const TransferModel&) { return true; });
    d->schedulePersist(false);
}

void TransferQueueService::removeFromHistory(const QString& id)
{
    d->removeHistoryWhere([&](const TransferModel& t) { return t.id == id; });
    d->schedulePersist(false);
}

QList<TransferModel> TransferQueueService::activeTransfers() const
{
    QList<TransferModel> list;
    list.reserve(qsizetype(d->active.size()));
    for (const auto& [id, t] : d->active)
        list << t;
    return list;
}

QList<TransferModel> TransferQueueService::queuedTransfers() const
{
    QList<TransferModel> list;
    list.reserve(qsizetype(d->waiting.size() + d->retryWaiting.size()));
    d->forEachWaiting([&](const TransferModel& t) { list << t; });
    for (const auto& [id, t] : d->retryWaiting)
        list << t;
    return list;
}

QList<TransferModel> TransferQueueService::pausedTransfers() const
{
    QList<TransferModel> list;
    list.reserve(qsizetype(d->paused.size()));
    for (const auto& [id, t] : d->paused)
        list << t;
    return list;
}

QList<TransferModel> TransferQueueService::historyTransfers() const
{
    return QList<TransferModel>(d->history.begin(), d->history.end());
}

int TransferQueueService::maxConcurrent() const
{
    return d->maxConcurrent;
}

void TransferQueueService::setMaxConcurrent(int value)
{
    d->maxConcurrent = std::clamp(value, 1, 10);
    d->processQueue();
}

bool TransferQueueService::autoRetry() const
{
    return d->autoRetry;
}

void TransferQueueService::setAutoRetry(bool value)
{
    d->autoRetry = value;
}

int TransferQueueService::maxRetryAttempts() const
{
    return d->maxRetryAttempts;
}

void TransferQueueService::setMaxRetryAttempts(int value)
{
    d->maxRetryAttempts = std::clamp(value, 0, 10);
}

bool TransferQueueService::showNotifications() const
{
    return d->showNotifications;
}

void TransferQueueService::setShowNotifications(bool value)
{
    d->showNotifications = value;
}

std::optional<QString> TransferQueueService::locale() const
{
    return d->locale;
}

void TransferQueueService::setLocale(std::optional<QString> value)
{
    d->locale = std::move(value);
}

void TransferQueueService::dispose()
{
    if (d->disposed)
        return;
    // The box keeps every unfinished transfer as it stands; the cancellations
    // below happen in memory only.
    d->persistNow(false);
    d->disposed = true;
    if (d->keepAliveActive)
        d->stopKeepAlive();
    d->retryTimers.clear();
    d->retryWaiting.clear();
    d->cancelAll();
    d->pausedBySystem.clear();
    d->attemptGeneration.clear();
    d->previousAttempt.clear();
    d->persistTimer.reset();
    // The last snapshots still reach the listeners, then the stream ends.
    d->deliver();
    d->streamClosed = true;
    d->credentialsCache.clear();
}

bool TransferQueueService::isDisposed() const
{
    return d->disposed;
}

} // namespace quorvanth
