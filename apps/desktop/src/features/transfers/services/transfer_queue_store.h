// Saving the queue in the "transfers" box and reading it back at start.
#pragma once

#include "features/transfers/models/transfer_model.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorvanth {

class Clock;
class KeyValueBox;
class TimerHandle;
class TimerSource;

namespace transfer_queue {

// The list of the box: running, waiting, retry-waiting, paused, history.
struct SaveSnapshot
{
    std::vector<TransferModel> records;
    QStringList pausedBySystem;
};

// What the box held at start.
struct SavedQueue
{
    // The records that could be read, in the order they were saved.
    std::vector<TransferModel> records;
    // Records that could not be read and were skipped.
    int unreadable = 0;
    // The unfinished transfers that were interrupted rather than paused by
    // the user.
    QSet<QString> pausedBySystem;
};

} // namespace transfer_queue

// Writes what the queue's snapshot says to the box: debounced after a
// change, encoded off the UI thread, never an older save over a newer one.
// Without a box it keeps nothing. UI thread only.
class TransferQueueStore : public std::enable_shared_from_this<TransferQueueStore>
{
public:
    using Snapshot = std::function<transfer_queue::SaveSnapshot()>;

    TransferQueueStore(std::shared_ptr<KeyValueBox> box, std::shared_ptr<const Clock> clock,
                       std::shared_ptr<TimerSource> timers, Snapshot snapshot);
    ~TransferQueueStore();

    // The queue changed: saves it soon. Progress alone waits longer.
    void schedule(bool progressOnly);
    // Saves the queue at once, on this thread.
    void saveNow();
    // Saves at once unless the box holds the record of that id already: a
    // download's partial file is created only once its record is there, so
    // no run leaves one behind that no record names.
    void ensureSaved(const QString& id);
    // Reads the saved queue; none when there is nothing (or nothing usable)
    // to restore.
    std::optional<transfer_queue::SavedQueue> load();
    // Nothing is scheduled any more; a save asked for explicitly still goes.
    void close();

private:
    void onTimer();
    void saveOffThread();
    static QCoro::Task<void> encodeAndWrite(std::weak_ptr<TransferQueueStore> store, quint64 sequence,
                                            transfer_queue::SaveSnapshot s, std::unordered_set<QString> ids);
    void write(quint64 sequence, const std::pair<std::string, std::string>& texts,
               std::unordered_set<QString> ids);
    struct PendingSave
    {
        quint64 sequence = 0;
        transfer_queue::SaveSnapshot snapshot;
        std::unordered_set<QString> ids;
    };
    // Starts a save: none without a box.
    std::optional<PendingSave> beginSave();
    QSet<QString> loadPausedBySystem() const;
    qint64 nowMicros() const;

    std::shared_ptr<KeyValueBox> m_box;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<TimerSource> m_timers;
    Snapshot m_snapshot;
    bool m_closed = false;

    std::unique_ptr<TimerHandle> m_timer;
    qint64 m_firstUnsavedAt = -1;
    qint64 m_lastSaveAt = std::numeric_limits<qint64>::min() / 2;
    quint64 m_saveSequence = 0;
    quint64 m_writtenSequence = 0;
    // The ids of the records in the box.
    std::unordered_set<QString> m_writtenIds;
};

} // namespace quorvanth
