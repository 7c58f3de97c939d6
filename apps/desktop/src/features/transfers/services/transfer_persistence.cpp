// Saving the queue in the "transfers" box and restoring it at start.
#include "features/transfers/services/transfer_queue_state.h"

#include "core/storage/key_value_box.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace quorvanth {

namespace {

using Json = nlohmann::ordered_json;
using transfer_queue::SaveSnapshot;

// Saves the queue as two JSON texts in the key-value box, the records and the ids of paused
// transfers marked as interrupted, and rebuilds the queue from them. Changes go through
// schedulePersist(), whose timer leads to persistNow(); that takes a snapshot, encodes it on a
// worker or at once on the calling thread, and passes the texts to write(). Sequence numbers keep
// overlapping saves in order. loadPersisted() goes the other way: finished records return to the
// history, unfinished ones become paused, and a new save is scheduled when the restored state
// differs from the saved one.
constexpr qint64 kDebounceMicros = 500'000;
constexpr qint64 kMaxWaitMicros = 2'000'000;
constexpr qint64 kMicrosPerDay = 24LL * 3600 * 1'000'000;
// Beyond about a thousand years a history limit keeps everything anyway; the
// bound keeps the cut-off arithmetic far from overflowing.
constexpr qint64 kLongestHistoryDays = 366'000;
constexpr auto kTransfersKey = "transfers";
constexpr auto kPausedBySystemKey = "transfers_paused_by_system";

// Works on the snapshot alone and touches no queue state, which is what lets a worker thread run
// it.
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

} // namespace

// Picks the time of the next save and replaces the pending timer, unless only progress changed and
// a save is already due. All times are in microseconds until the timer is set.
void TransferQueueService::State::schedulePersist(bool progressOnly)
{
    if (disposed || !deps.box)
        return;
    const qint64 now = nowMicros();
    // A negative value means nothing is unsaved. The first change sets the time and later ones
    // leave it, so the maximum wait counts from the oldest unsaved change.
    if (firstUnsavedAt < 0)
        firstUnsavedAt = now;
    qint64 due;
    if (progressOnly) {
        // Progress alone never pushes a pending save back, and is saved at
        // most once per maximum wait.
        if (persistTimer && persistTimer->isActive())
            return;
        // With the last save at 10.0 s and progress at 10.3 s, the later of 10.8 s and 12.0 s
        // wins, so the save comes at 12.0 s.
        due = std::max(now + kDebounceMicros, lastSaveAt + kMaxWaitMicros);
    } else {
        // Trailing debounce, but never later than the maximum wait after the
        // first unsaved change, so a busy queue is still saved.
        due = std::max(now, std::min(now + kDebounceMicros, firstUnsavedAt + kMaxWaitMicros));
    }
    // Rounds up to whole milliseconds so the timer is not set short of the due time: 1500
    // microseconds become 2 ms, and 0 stays 0.
    persistTimer =
        deps.timers->singleShot(std::chrono::milliseconds((due - now + 999) / 1000), [this] { onPersistTimer(); });
}

// Copies the records out of all five containers, so the result stays valid while the queue
// changes. The order matters on restore, where unfinished records enter the paused list as they
// appear here.
SaveSnapshot TransferQueueService::State::snapshot() const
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
    // Only paused transfers need the mark saved. One saved as running or queued is recognised as
    // interrupted by its status when it is loaded.
    for (const auto& [id, flag] : pausedBySystem) {
        if (paused.contains(id))
            s.pausedBySystem << id;
    }
    return s;
}

void TransferQueueService::State::onPersistTimer()
{
    // The timer is the one calling us: let it finish before it goes.
    if (persistTimer)
        QMetaObject::invokeMethod(q, [h = std::shared_ptr<TimerHandle>(std::move(persistTimer))] {},
                                  Qt::QueuedConnection);
    if (!disposed)
        persistNow(true);
}

// Saves the present state now and drops any pending timer. With offThread false the texts are in
// the box when it returns, unless a logged error prevented that; with true the write follows once
// the worker has encoded them.
void TransferQueueService::State::persistNow(bool offThread)
{
    if (persistTimer) {
        // Called from outside the timer: it is not running, it can go.
        persistTimer.reset();
    }
    firstUnsavedAt = -1;
    lastSaveAt = nowMicros();
    if (!deps.box)
        return;
    // Numbered when the snapshot is taken, not when it is written, so the number tells how recent
    // the content is.
    const quint64 sequence = ++saveSequence;
    SaveSnapshot s = snapshot();
    std::unordered_set<QString> ids;
    for (const TransferModel& t : s.records)
        ids.insert(t.id);
    if (!offThread) {
        try {
            write(sequence, encode(s), std::move(ids));
        } catch (const std::exception& e) {
            qCCritical(qvTransfers).nospace().noquote()
                << QStringLiteral("Could not save the transfers") << ": " << e.what();
        }
        return;
    }
    encodeAndWrite(QPointer<TransferQueueService>(q), sequence, std::move(s), std::move(ids));
}

// Only the encoding runs on the worker; the box and the queue's state are touched after the await.
// It is static and holds a guarded pointer because the queue may be destroyed while it waits.
QCoro::Task<void> TransferQueueService::State::encodeAndWrite(QPointer<TransferQueueService> guard,
                                                              quint64 sequence, SaveSnapshot s,
                                                              std::unordered_set<QString> ids)
{
    // The records are values: encoding them on a worker cannot race the
    // queue, which goes on changing its own copies.
    QFuture<std::pair<std::string, std::string>> encoded = QtConcurrent::run([s = std::move(s)] { return encode(s); });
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
        qCCritical(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not save the transfers") << ": " << failure;
        co_return;
    }
    try {
        d->write(sequence, texts, std::move(ids));
    } catch (const std::exception& e) {
        qCCritical(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not save the transfers") << ": " << e.what();
    }
}

void TransferQueueService::State::write(quint64 sequence, const std::pair<std::string, std::string>& texts,
                                        std::unordered_set<QString> ids)
{
    // An older save that finished encoding late never replaces a newer one.
    if (sequence <= writtenSequence || !deps.box)
        return;
    // If save 5 is written at once while save 4 is still being encoded, 4 arrives later, is not
    // above 5 and is dropped.
    writtenSequence = sequence;
    deps.box->putString(QLatin1String(kTransfersKey), QString::fromStdString(texts.first));
    deps.box->putString(QLatin1String(kPausedBySystemKey), QString::fromStdString(texts.second));
    // Reached only when both texts were put without an exception; otherwise the ids of the
    // previous save stay.
    writtenIds = std::move(ids);
}

// Returns an empty set when the list is absent or cannot be read. Transfers saved as paused then
// count as paused by the user, while those saved as running or queued still get their mark in
// loadPersisted().
QSet<QString> TransferQueueService::State::loadPausedBySystem() const
{
    QSet<QString> ids;
    std::optional<QString> text;
    try {
        text = deps.box->getString(QLatin1String(kPausedBySystemKey));
    } catch (const std::exception& e) {
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not read the interrupted transfers") << ": " << e.what();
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
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not read the interrupted transfers") << ": " << e.what();
        return {};
    }
    return ids;
}

// Restores record by record, so one unreadable entry is skipped and the others survive. If the
// list as a whole cannot be read, it returns before any clean-up of partial files.
void TransferQueueService::State::loadPersisted(int clearHistoryAfterDays)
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
        qCCritical(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not restore the transfers") << ": " << e.what();
        return;
    }
    const QSet<QString> interrupted = loadPausedBySystem();
    std::optional<qint64> cutoff;
    // A limit below 1 sets no cut-off. At the longest limit the product is about 3.2e16, far below
    // the 64-bit maximum of about 9.2e18.
    if (clearHistoryAfterDays >= 1)
        cutoff = nowMicros() - std::min<qint64>(clearHistoryAfterDays, kLongestHistoryDays) * kMicrosPerDay;
    int pruned = 0;
    int recognised = 0;
    std::vector<TransferModel> finished;
    for (const Json& element : list) {
        TransferModel t;
        try {
            t = TransferModel::fromJson(element);
            writtenIds.insert(t.id);
        } catch (const std::exception& e) {
            ++pruned;
            qCWarning(qvTransfers).nospace().noquote()
                << QStringLiteral("Skipped a saved transfer that could not be read") << ": " << e.what();
            continue;
        }
        if (!t.isFinished()) {
            // Completed just before the app ended, before its record was saved.
            if (auto done = recognisedCompletion(t)) {
                t = std::move(*done);
                ++recognised;
            }
        }
        if (t.isFinished()) {
            const auto time = t.completedAt ? t.completedAt : t.queuedAt;
            // A record exactly at the cut-off is kept, and so is one without any time, since its
            // age is unknown.
            if (!cutoff || !time || time->microsecondsSinceEpoch() >= *cutoff) {
                finished.push_back(std::move(t));
            } else {
                ++pruned;
                discardFromHistory(t);
            }
            continue;
        }
        // Read from the saved status before it is overwritten with paused. A record saved as
        // running gives false and is marked as interrupted; one saved as paused gives true unless
        // its id is in the interrupted list.
        const bool pausedByUser = t.status == TransferStatus::paused && !interrupted.contains(t.id);
        const TransferModel restored =
            withPartialProgress(t).copyWith({.status = TransferStatus::paused, .speedBytesPerSecond = 0});
        setIn(paused, restored);
        if (!pausedByUser)
            pausedBySystem.set(t.id, true);
    }
    const auto key = [](const TransferModel& t) {
        const auto time = t.completedAt ? t.completedAt : t.queuedAt;
        // A record without a time gets the smallest key and sorts last, as the order is newest
        // first. Equal times keep their saved order.
        return time ? time->microsecondsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(finished.begin(), finished.end(),
                     [&](const TransferModel& a, const TransferModel& b) { return key(a) > key(b); });
    for (TransferModel& t : finished) {
        history.push_back(std::move(t));
        // A count per id, raised for each record added; it has to stay in step with the history
        // list.
        ++historyIds[history.back().id];
    }
    pruned += trimHistory();
    // Comes after the loop and the trim, when the paused list and the history hold what was
    // restored.
    removeUnrecordedPartials();
    QString line = QStringLiteral("Restored %1 finished and %2 interrupted transfers (%3 resumable automatically)")
                       .arg(history.size())
                       .arg(paused.size())
                       .arg(pausedBySystem.size());
    if (pruned > 0)
        line += QStringLiteral(" (%1 pruned)").arg(pruned);
    if (recognised > 0)
        line += QStringLiteral(" (%1 found completed)").arg(recognised);
    qCInfo(qvTransfers).noquote() << line;
    // In these cases memory no longer matches the box: records were dropped or completed, or
    // unfinished ones now stand as paused with a mark.
    if (pruned > 0 || recognised > 0 || !pausedBySystem.empty())
        schedulePersist(false);
}

} // namespace quorvanth
