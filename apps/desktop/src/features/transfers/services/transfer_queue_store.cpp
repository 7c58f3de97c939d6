// Saving the queue in the "transfers" box and reading it back at start.
#include "features/transfers/services/transfer_queue_store.h"

#include "core/storage/key_value_box.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace quorvanth {

namespace {

using Json = nlohmann::ordered_json;
using transfer_queue::SavedQueue;
using transfer_queue::SaveSnapshot;

// Saves the queue as two JSON texts in a key-value box and reads them back. schedule() gathers
// changes behind one timer; when it fires, a snapshot is taken on the queue's side, encoded on a
// worker and written after the coroutine resumes, while saveNow() does the same steps at once in
// the caller. Saves are numbered when their snapshot is taken, and write() uses the numbers to
// keep a slow encoding from overwriting newer data. The ids of the last written or loaded records
// are remembered so that ensureSaved() can skip needless writes.
constexpr qint64 kDebounceMicros = 500'000;
constexpr qint64 kMaxWaitMicros = 2'000'000;
// Both keys are used for writing and for loading; changing one would leave queues saved earlier
// unfound.
constexpr auto kTransfersKey = "transfers";
constexpr auto kPausedBySystemKey = "transfers_paused_by_system";

// Touches only its argument, so it can run on a worker as well as in the caller. Both callers
// catch what it throws.
std::pair<std::string, std::string> encodeSnapshot(const SaveSnapshot& snapshot)
{
    Json list = Json::array();
    for (const TransferModel& t : snapshot.records)
        list.push_back(t.toJson());
    Json ids = Json::array();
    for (const QString& id : snapshot.pausedBySystem)
        ids.push_back(id.toStdString());
    return {list.dump(), ids.dump()};
}

void logSaveFailure(const QString& what)
{
    qCCritical(qvTransfers).nospace().noquote()
        << QStringLiteral("Could not save the transfers") << ": " << what;
}

} // namespace

TransferQueueStore::TransferQueueStore(std::shared_ptr<KeyValueBox> box, std::shared_ptr<const Clock> clock,
                                       std::shared_ptr<TimerSource> timers, Snapshot snapshot)
    : m_box(std::move(box)), m_clock(std::move(clock)), m_timers(std::move(timers)),
      m_snapshot(std::move(snapshot))
{
}

TransferQueueStore::~TransferQueueStore() = default;

qint64 TransferQueueStore::nowMicros() const
{
    return m_clock->nowMicros();
}

void TransferQueueStore::schedule(bool progressOnly)
{
    if (m_closed || !m_box)
        return;
    const qint64 now = nowMicros();
    // A negative value means that nothing is unsaved; beginSave sets it back, so the maximum wait
    // is measured from the first change after the last save began.
    if (m_firstUnsavedAt < 0)
        m_firstUnsavedAt = now;
    qint64 due;
    if (progressOnly) {
        // Progress alone never pushes a pending save back, and is saved at
        // most once per maximum wait.
        if (m_timer && m_timer->isActive())
            return;
        // After a save at 10.0 s, progress at 10.1 s is saved at 12.0 s, the later of 10.6 and
        // 12.0; progress at 13.0 s is saved at 13.5 s.
        due = std::max(now + kDebounceMicros, m_lastSaveAt + kMaxWaitMicros);
    } else {
        // Trailing debounce, but never later than the maximum wait after the
        // first unsaved change, so a busy queue is still saved.
        due = std::max(now, std::min(now + kDebounceMicros, m_firstUnsavedAt + kMaxWaitMicros));
    }
    // Rounded up to whole milliseconds, so the timer is not set short of the due time: 500,001
    // microseconds become 501 ms.
    m_timer =
        m_timers->singleShot(std::chrono::milliseconds((due - now + 999) / 1000), [this] { onTimer(); });
}

void TransferQueueStore::onTimer()
{
    // The timer is the one calling us: let it finish before it goes.
    if (m_timer)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h = std::shared_ptr<TimerHandle>(std::move(m_timer))] {},
            Qt::QueuedConnection);
    if (!m_closed)
        saveOffThread();
}

// Starts the bookkeeping afresh before the snapshot, so a change that arrives while this save is
// being encoded counts as unsaved and gets a save of its own.
std::optional<TransferQueueStore::PendingSave> TransferQueueStore::beginSave()
{
    // Called from outside the timer: it is not running, it can go.
    m_timer.reset();
    m_firstUnsavedAt = -1;
    m_lastSaveAt = nowMicros();
    if (!m_box)
        return std::nullopt;
    PendingSave save{.sequence = ++m_saveSequence, .snapshot = m_snapshot(), .ids = {}};
    for (const TransferModel& t : save.snapshot.records)
        save.ids.insert(t.id);
    return save;
}

// Blocks until the texts are handed to the box. It does not look at m_closed, so a last save is
// still possible after close(). Its number is higher than that of any encoding in progress, whose
// result is then dropped.
void TransferQueueStore::saveNow()
{
    auto save = beginSave();
    if (!save)
        return;
    try {
        write(save->sequence, encodeSnapshot(save->snapshot), std::move(save->ids));
    } catch (const std::exception& e) {
        logSaveFailure(QString::fromUtf8(e.what()));
    }
}

// Writes the whole queue, but only if the id was in neither the last written list nor the loaded
// one.
void TransferQueueStore::ensureSaved(const QString& id)
{
    if (m_box && !m_writtenIds.count(id))
        saveNow();
}

void TransferQueueStore::saveOffThread()
{
    auto save = beginSave();
    if (!save)
        return;
    // The store must be owned by a shared_ptr, as weak_from_this is empty otherwise and the save
    // would be dropped without a word.
    encodeAndWrite(weak_from_this(), save->sequence, std::move(save->snapshot), std::move(save->ids));
}

QCoro::Task<void> TransferQueueStore::encodeAndWrite(std::weak_ptr<TransferQueueStore> store,
                                                     quint64 sequence, SaveSnapshot s,
                                                     std::unordered_set<QString> ids)
{
    // The records are values: encoding them on a worker cannot race the
    // queue, which goes on changing its own copies.
    QFuture<std::pair<std::string, std::string>> encoded =
        QtConcurrent::run([s = std::move(s)] { return encodeSnapshot(s); });
    std::pair<std::string, std::string> texts;
    QString failure;
    try {
        texts = co_await encoded;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The store may be gone by the time the encoding ends, so the coroutine holds it weakly and
    // uses no member before this lock.
    const std::shared_ptr<TransferQueueStore> self = store.lock();
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        logSaveFailure(failure);
        co_return;
    }
    try {
        self->write(sequence, texts, std::move(ids));
    } catch (const std::exception& e) {
        logSaveFailure(QString::fromUtf8(e.what()));
    }
}

void TransferQueueStore::write(quint64 sequence, const std::pair<std::string, std::string>& texts,
                               std::unordered_set<QString> ids)
{
    // An older save that finished encoding late never replaces a newer one.
    if (sequence <= m_writtenSequence || !m_box)
        return;
    m_writtenSequence = sequence;
    m_box->putString(QLatin1String(kTransfersKey), QString::fromStdString(texts.first));
    m_box->putString(QLatin1String(kPausedBySystemKey), QString::fromStdString(texts.second));
    // Reached only when both puts returned without throwing, so after a failed write ensureSaved
    // does not take the new ids for saved.
    m_writtenIds = std::move(ids);
}

// Ends scheduled saves only: a pending timer is dropped and later schedule() calls do nothing, but
// an encoding already under way still gets written.
void TransferQueueStore::close()
{
    m_closed = true;
    m_timer.reset();
}

// A failure yields an empty set instead of failing the load: the transfers still come back, and
// those saved as paused then count as paused by the user.
QSet<QString> TransferQueueStore::loadPausedBySystem() const
{
    QSet<QString> ids;
    std::optional<QString> text;
    try {
        text = m_box->getString(QLatin1String(kPausedBySystemKey));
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

// Returns nothing when the list as a whole is missing or unreadable, but a single bad record is
// only skipped and counted, so the others survive it.
std::optional<SavedQueue> TransferQueueStore::load()
{
    if (!m_box)
        return std::nullopt;
    Json list;
    try {
        const std::optional<QString> text = m_box->getString(QLatin1String(kTransfersKey));
        if (!text || text->isEmpty())
            return std::nullopt;
        list = Json::parse(text->toStdString());
        if (!list.is_array())
            throw std::runtime_error("the saved transfers are not a list");
    } catch (const std::exception& e) {
        qCCritical(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not restore the transfers") << ": " << e.what();
        return std::nullopt;
    }
    SavedQueue saved;
    saved.pausedBySystem = loadPausedBySystem();
    saved.records.reserve(list.size());
    for (const Json& element : list) {
        try {
            saved.records.push_back(TransferModel::fromJson(element));
            // These ids are in the box already, so ensureSaved need not write again for them.
            m_writtenIds.insert(saved.records.back().id);
        } catch (const std::exception& e) {
            ++saved.unreadable;
            qCWarning(qvTransfers).nospace().noquote()
                << QStringLiteral("Skipped a saved transfer that could not be read") << ": " << e.what();
        }
    }
    return saved;
}

} // namespace quorvanth
