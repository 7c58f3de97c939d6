// The queue's collections, publication, history, saving and restoring, and control.
#include "features/transfers/services/transfer_queue_state.h"

#include "features/transfers/services/transfer_files.h"

#include <algorithm>

namespace quorvanth {

namespace {

// Holds the transfers in collections for waiting, active, retry-waiting and paused records plus a
// history of finished ones, and counts per server how many unfinished records still name it.
// emitSnapshot publishes a changed record: it files a finished one in the history, batches the
// update for a signal on a later event loop turn and schedules a save. The store calls back into
// snapshot() for the records to save, and restore() reverses that at start, bringing unfinished
// transfers back as paused. Cancelling takes a record out of its collection before publishing it,
// so a save does not list it both as unfinished and as finished.
constexpr qint64 kMicrosPerDay = 24LL * 3600 * 1'000'000;
// Beyond about a thousand years a history limit keeps everything anyway; the
// bound keeps the cut-off arithmetic far from overflowing.
constexpr qint64 kLongestHistoryDays = 366'000;

// The number is used as an index into the three lanes, so it must stay within 0 to 2; lanes are
// served from 2 down, so a larger value starts earlier.
int weight(TransferPriority p)
{
    return int(p);
}

} // namespace

TransferQueueService::State::State(TransferQueueService* owner, TransferQueueDependencies dependencies)
    : q(owner), deps(std::move(dependencies))
{
    // The parts are built in dependency order: leftovers takes the credentials and the engine
    // calls, and resume takes the store, so those must exist first. The callbacks hold a bare this
    // and must not run once the state is gone.
    store = std::make_shared<TransferQueueStore>(deps.box, deps.clock, deps.timers,
                                                 [this] { return snapshot(); });
    credentials = std::make_shared<TransferCredentialsCache>(deps.servers);
    engineCalls = std::make_shared<TransferEngineCalls>();
    leftovers = std::make_shared<TransferLeftovers>(
        deps.engine, credentials, engineCalls,
        [this](const QString& serverId) { evictCredentialsIfUnused(serverId); });
    resume = std::make_unique<TransferResume>(deps.engine, deps.clock, store);
    notices = std::make_shared<TransferNotices>(deps.notifications, deps.keepAlive);
}

// --- collections -------------------------------------------------------------

void TransferQueueService::State::use(const QString& serverId, int delta)
{
    int& n = serverUse[serverId];
    n += delta;
    // The entry goes at zero because hasTransfersForServer only asks whether the key exists; a
    // zero left behind would still count as use.
    if (n <= 0)
        serverUse.erase(serverId);
}

// Only a new id raises the server's count; replacing a record leaves it alone. A replacement must
// therefore keep the server id, or the later removal would lower the count of the wrong server.
void TransferQueueService::State::setIn(OrderedMap<TransferModel>& map, const TransferModel& t)
{
    if (map.set(t.id, t))
        use(t.serverId, 1);
}

std::optional<TransferModel> TransferQueueService::State::takeFrom(OrderedMap<TransferModel>& map,
                                                                   const QString& id)
{
    auto t = map.take(id);
    if (t)
        use(t->serverId, -1);
    return t;
}

// Removes an earlier entry of the same id first, since emplace would otherwise keep the old record
// while the server was counted twice. The old lane entry stays behind, but its token no longer
// matches: an id pushed with token 5 and again with 6 leaves a lane entry for 5 that is skipped.
void TransferQueueService::State::pushWaiting(const TransferModel& t, bool front)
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

std::optional<TransferModel> TransferQueueService::State::takeWaiting(const QString& id)
{
    // Only the index is touched. The lane entry stays until popNextWaiting reaches it and drops it
    // as stale.
    const auto it = waiting.find(id);
    if (it == waiting.end())
        return std::nullopt;
    TransferModel t = std::move(it->second.model);
    waiting.erase(it);
    use(t.serverId, -1);
    return t;
}

// Serves the highest lane first and moves on only when it is empty. Stale entries are dropped on
// the way, so each is paid for once; takeWaiting then also lowers the server's count.
std::optional<TransferModel> TransferQueueService::State::popNextWaiting()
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

// The pointer leads into the collection itself, so changes through it alter the stored record, and
// it is valid only until that record is removed. Changing the id, server or priority through it
// would leave the index, count or lane behind.
TransferModel* TransferQueueService::State::findUnfinished(const QString& id)
{
    if (TransferModel* t = active.find(id))
        return t;
    if (TransferModel* t = paused.find(id))
        return t;
    if (TransferModel* t = retryWaiting.find(id))
        return t;
    const auto it = waiting.find(id);
    return it == waiting.end() ? nullptr : &it->second.model;
}

// --- publication and history -------------------------------------------------

void TransferQueueService::State::emitSnapshot(const TransferModel& t, bool progressOnly)
{
    if (t.isFinished())
        addToHistory(t);
    if (!streamClosed) {
        pendingUpdates.append(t);
        // One posted delivery serves all updates that arrive before it runs: three changes in one
        // turn give one signal with three records, in order. With q as the context, Qt drops the
        // call if q is destroyed first.
        if (!deliveryPosted) {
            deliveryPosted = true;
            QMetaObject::invokeMethod(
                q, [this] { deliver(); }, Qt::QueuedConnection);
        }
    }
    store->schedule(progressOnly);
    notices->setBusy(!active.empty() || !waiting.empty());
}

void TransferQueueService::State::deliver()
{
    // The flag is cleared and the list swapped out before the signal, so an update made by a
    // connected slot goes into a fresh list and posts its own delivery instead of changing the
    // batch being emitted.
    deliveryPosted = false;
    if (pendingUpdates.isEmpty())
        return;
    QList<TransferModel> batch;
    batch.swap(pendingUpdates);
    Q_EMIT q->transferUpdates(batch);
}

// Keeps the newest record at the front. An earlier record with the same id is replaced without
// discarding its leftovers, because the transfer itself lives on in the new record.
void TransferQueueService::State::addToHistory(const TransferModel& t)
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

int TransferQueueService::State::trimHistory()
{
    int dropped = 0;
    while (history.size() > size_t(kHistoryLimit)) {
        // A copy, because pop_back destroys the element while its id and leftovers are still
        // needed. The back is the oldest, as new records enter at the front and restore sorts
        // newest first.
        const TransferModel last = history.back();
        history.pop_back();
        // Counted rather than just erased, because restore appends records without looking for
        // duplicates: with two of one id, dropping one must leave the id known.
        if (--historyIds[last.id] <= 0)
            historyIds.erase(last.id);
        // The in-memory cancellations of a disposal are never saved: what
        // they push out of the history stays as it was.
        if (!disposed)
            discardFromHistory(last);
        ++dropped;
    }
    return dropped;
}

void TransferQueueService::State::removeHistoryWhere(const std::function<bool(const TransferModel&)>& match)
{
    // A partition rather than remove_if: the records to drop must still be whole behind the kept
    // ones, as discardFromHistory reads them before they are erased. The stable form keeps the
    // newest-first order.
    const auto kept = std::stable_partition(history.begin(), history.end(),
                                            [&](const TransferModel& t) { return !match(t); });
    std::for_each(kept, history.end(), [this](const TransferModel& t) { discardFromHistory(t); });
    history.erase(kept, history.end());
    historyIds.clear();
    for (const TransferModel& t : history)
        ++historyIds[t.id];
}

void TransferQueueService::State::discardFromHistory(const TransferModel& t)
{
    // A record that left the history for good takes its leftovers along:
    // nothing can continue it any more. A cancelled upload's went when it
    // was cancelled.
    if (t.status == TransferStatus::completed ||
        (t.status == TransferStatus::cancelled && t.direction == TransferDirection::upload))
        return;
    leftovers->discard(t);
}

// Returns the match nearest the front, which is the newest, and removes any duplicates too, so the
// id can be erased from historyIds outright.
std::optional<TransferModel> TransferQueueService::State::takeFromHistory(const QString& id)
{
    const auto it =
        std::find_if(history.begin(), history.end(), [&](const TransferModel& t) { return t.id == id; });
    if (it == history.end())
        return std::nullopt;
    TransferModel t = *it;
    history.erase(
        std::remove_if(history.begin(), history.end(), [&](const TransferModel& h) { return h.id == id; }),
        history.end());
    historyIds.erase(id);
    return t;
}

// --- saving and restoring ----------------------------------------------------

transfer_queue::SaveSnapshot TransferQueueService::State::snapshot() const
{
    transfer_queue::SaveSnapshot s;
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
    // Only ids still in paused are written. Running, waiting and retrying records need no mark,
    // since restore treats an unfinished record whose status is not paused as interrupted by the
    // system.
    for (const auto& [id, flag] : pausedBySystem) {
        if (paused.contains(id))
            s.pausedBySystem << id;
    }
    return s;
}

void TransferQueueService::State::restore(int clearHistoryAfterDays)
{
    std::optional<transfer_queue::SavedQueue> saved = store->load();
    // Without a list that could be read there is nothing to compare partial files against, so the
    // clean-up further down is not reached either.
    if (!saved)
        return;
    std::optional<qint64> cutoff;
    // With 30 days the cut-off lies 2,592,000,000,000 microseconds before now. A value below 1
    // sets no cut-off, and nothing is dropped for its age.
    if (clearHistoryAfterDays >= 1)
        cutoff = nowMicros() - std::min<qint64>(clearHistoryAfterDays, kLongestHistoryDays) * kMicrosPerDay;
    // Unreadable records count as pruned so that the save at the end rewrites the list without
    // them.
    int pruned = saved->unreadable;
    int recognised = 0;
    std::vector<TransferModel> finished;
    for (TransferModel& t : saved->records) {
        if (!t.isFinished()) {
            // Completed just before the app ended, before its record was saved.
            if (auto done = resume->recognisedCompletion(t)) {
                t = std::move(*done);
                ++recognised;
            }
        }
        // Asked again rather than in an else, because a transfer just recognised as completed
        // belongs in the history. A record without any time is kept, as is one exactly at the
        // cut-off.
        if (t.isFinished()) {
            const auto time = t.completedAt ? t.completedAt : t.queuedAt;
            if (!cutoff || !time || time->microsecondsSinceEpoch() >= *cutoff) {
                finished.push_back(std::move(t));
            } else {
                ++pruned;
                discardFromHistory(t);
            }
            continue;
        }
        const bool pausedByUser = t.status == TransferStatus::paused && !saved->pausedBySystem.contains(t.id);
        const TransferModel restored = TransferResume::withPartialProgress(t).copyWith(
            {.status = TransferStatus::paused, .speedBytesPerSecond = 0});
        setIn(paused, restored);
        if (!pausedByUser)
            pausedBySystem.set(t.id, true);
    }
    // Records without a time get the lowest key, so they sort last and are the first to go when
    // the history is trimmed. Keys 300, none and 500 become 500, 300, none.
    const auto key = [](const TransferModel& t) {
        const auto time = t.completedAt ? t.completedAt : t.queuedAt;
        return time ? time->microsecondsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(finished.begin(), finished.end(),
                     [&](const TransferModel& a, const TransferModel& b) { return key(a) > key(b); });
    for (TransferModel& t : finished) {
        history.push_back(std::move(t));
        // The id is read from the history because t has already been moved from.
        ++historyIds[history.back().id];
    }
    pruned += trimHistory();
    // Collected only after trimming: the pointers lead into paused and history, which must not
    // change until the clean-up has used them. A record missing here would lose its claim to its
    // partial file.
    std::vector<const TransferModel*> kept;
    kept.reserve(paused.size() + history.size());
    for (const auto& [id, t] : paused)
        kept.push_back(&t);
    for (const TransferModel& t : history)
        kept.push_back(&t);
    TransferLeftovers::removeUnrecordedPartials(kept);
    QString line =
        QStringLiteral("Restored %1 finished and %2 interrupted transfers (%3 resumable automatically)")
            .arg(history.size())
            .arg(paused.size())
            .arg(pausedBySystem.size());
    if (pruned > 0)
        line += QStringLiteral(" (%1 pruned)").arg(pruned);
    if (recognised > 0)
        line += QStringLiteral(" (%1 found completed)").arg(recognised);
    qCInfo(qvTransfers).noquote() << line;
    // The box needs rewriting only if something now differs from it; transfers the user had paused
    // come back unchanged and need no save on their own.
    if (pruned > 0 || recognised > 0 || !pausedBySystem.empty())
        store->schedule(false);
}

// --- control -----------------------------------------------------------------

void TransferQueueService::State::tellEngineToStop(const QString& id)
{
    // The running call then ends soon with an error that the stale attempt
    // discards; the engine stops writing at once.
    if (!engineCalls->last(id))
        return;
    // A failure here is only logged, so cancel can still publish the record and free the slot.
    try {
        deps.engine->cancelTransfer(id);
    } catch (const std::exception& e) {
        qCDebug(qvTransfers).noquote() << QStringLiteral("Could not stop the engine transfer %1: %2")
                                              .arg(id, QString::fromUtf8(e.what()));
    }
}

// Looks in all collections, so it works wherever the transfer is, and publishes nothing for an
// unknown id. The records are taken out first, which also lowers the server's count before the
// eviction check at the end.
void TransferQueueService::State::cancel(const QString& id)
{
    qCDebug(qvTransfers).noquote() << QStringLiteral("Cancelling transfer: ") + id;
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
    // If several collections held the id, the active record is preferred, then paused, then
    // retry-waiting, then waiting.
    std::optional<TransferModel> reported = fromActive   ? fromActive
                                            : fromPaused ? fromPaused
                                            : fromRetry  ? fromRetry
                                                         : fromQueue;
    if (reported) {
        // The user does not want the file: what it left goes, and the record
        // names no partial file any more.
        const TransferModel cancelled = TransferResume::withPartialProgress(*reported).copyWith(
            {.status = TransferStatus::cancelled, .speedBytesPerSecond = 0, .completedAt = now()});
        emitSnapshot(disposed
                         ? cancelled
                         : cancelled.copyWith({.partialPath = std::nullopt, .partialFileId = std::nullopt}));
        // Gets the version that still names the partial file, not the published one, or there
        // would be nothing to tell what to remove.
        leftovers->discard(cancelled);
    }
    stopRequested.erase(id);
    attemptGeneration.erase(id);
    processQueue();
    if (reported)
        evictCredentialsIfUnused(reported->serverId);
}

void TransferQueueService::State::cancelAll()
{
    qCDebug(qvTransfers).noquote() << QStringLiteral("Cancelling all transfers");
    // The ids are copied first because cancel removes records from the very collections being
    // walked.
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

} // namespace quorvanth
