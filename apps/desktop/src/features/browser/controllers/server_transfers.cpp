/*
 * Keeps one server's transfers in a list, with a hash from id to list position, so that a new
 * snapshot replaces the old one in place. `gather` fills it from the queue and `apply` merges
 * later snapshots, both through `store`. The positions must match the list at all times, so a
 * removal rebuilds the hash. `display` works out the panel's order on each call and leaves the
 * stored order alone.
 */
#include "features/browser/controllers/server_transfers.h"

#include "features/transfers/services/transfer_queue_service.h"

namespace quorvanth {

namespace {

enum class Group
{
    running,
    waiting,
    paused,
    finished
};

Group groupOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::connecting:
    case TransferStatus::transferring:
        return Group::running;
    case TransferStatus::pending:
    case TransferStatus::queued:
        return Group::waiting;
    case TransferStatus::paused:
        return Group::paused;
    // Any status not named above counts as finished, including one added to the enum later.
    default:
        return Group::finished;
    }
}

} // namespace

void ServerTransfers::gather(const TransferQueueService& queue, const QString& serverId)
{
    QList<TransferModel> gathered;
    const auto history = queue.historyTransfers();
    // Walked backwards to store the oldest first, which lets `display` get the newest first by
    // walking back again.
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        gathered << *it;
    // For an id found in two lists the later snapshot wins, at the position where the id was first
    // seen.
    gathered << queue.pausedTransfers() << queue.queuedTransfers() << queue.activeTransfers();
    for (const TransferModel& transfer : gathered) {
        if (transfer.serverId == serverId)
            store(transfer);
    }
}

bool ServerTransfers::apply(const QList<TransferModel>& snapshots, const QString& serverId, bool* completed)
{
    bool stored = false;
    for (const TransferModel& transfer : snapshots) {
        if (transfer.serverId != serverId)
            continue;
        store(transfer);
        stored = true;
        // Only ever set to true, so the caller must start it at false. A null pointer is accepted.
        if (completed && transfer.status == TransferStatus::completed)
            *completed = true;
    }
    return stored;
}

void ServerTransfers::dropFinished()
{
    QList<TransferModel> kept;
    for (const TransferModel& t : m_transfers) {
        if (!t.isFinished())
            kept << t;
    }
    // Stored again from empty so that the positions are renumbered without gaps.
    clear();
    for (const TransferModel& t : kept)
        store(t);
}

bool ServerTransfers::removeFinished(const QString& id)
{
    const auto found = m_index.constFind(id);
    if (found == m_index.cend() || !m_transfers[*found].isFinished())
        return false;
    // The position is read before the hash is cleared. Entries behind it move up by one: removing
    // position 1 of three puts the last at 1, so the old positions cannot be kept.
    m_transfers.removeAt(*found);
    m_index.clear();
    for (qsizetype i = 0; i < m_transfers.size(); ++i)
        m_index.insert(m_transfers[i].id, i);
    return true;
}

void ServerTransfers::clear()
{
    m_transfers.clear();
    m_index.clear();
}

void ServerTransfers::store(const TransferModel& transfer)
{
    const auto found = m_index.constFind(transfer.id);
    if (found != m_index.cend()) {
        m_transfers[*found] = transfer;
        return;
    }
    // The size before the append is the position the new entry gets, so this must come first.
    m_index.insert(transfer.id, m_transfers.size());
    m_transfers << transfer;
}

QList<TransferItemData> ServerTransfers::display(int maxRetryAttempts) const
{
    QList<TransferItemData> rows;
    for (const Group group : {Group::running, Group::waiting, Group::paused}) {
        for (const TransferModel& t : m_transfers) {
            if (groupOf(t.status) == group)
                rows << transferItemOf(t, maxRetryAttempts);
        }
    }
    // Newest means last first seen, not last to finish: an early transfer that ends late still
    // comes below later ones.
    for (auto it = m_transfers.rbegin(); it != m_transfers.rend(); ++it) {
        if (groupOf(it->status) == Group::finished)
            rows << transferItemOf(*it, maxRetryAttempts);
    }
    return rows;
}

} // namespace quorvanth
