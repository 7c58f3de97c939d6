#pragma once

#include "features/transfers/models/transfer_item_data.h"
#include "features/transfers/models/transfer_model.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quorvanth {

class TransferQueueService;

// This server's transfers as the queue last reported them, in the order
// they were first seen, and the rows of the browser's transfers panel.
class ServerTransfers
{
public:
    const QList<TransferModel>& transfers() const { return m_transfers; }
    bool isEmpty() const { return m_transfers.isEmpty(); }

    // Everything the queue holds for `serverId`: history (oldest first),
    // then paused, queued and running ones.
    void gather(const TransferQueueService& queue, const QString& serverId);
    // Stores the snapshots of `serverId`; true when one was stored.
    // `completed` tells whether one of them has just completed.
    bool apply(const QList<TransferModel>& snapshots, const QString& serverId, bool* completed);
    // Drops the finished ones.
    void dropFinished();
    // Drops that one when it is finished; true when it was.
    bool removeFinished(const QString& id);
    void clear();

    // Running first, then waiting, then paused, each in arrival order;
    // then the finished ones, newest first.
    // `maxRetryAttempts`: the queue's limit, for rows waiting for a retry.
    QList<TransferItemData> display(int maxRetryAttempts = 0) const;

private:
    void store(const TransferModel& transfer);

    // Insertion-ordered map by transfer id.
    QList<TransferModel> m_transfers;
    QHash<QString, qsizetype> m_index;
};

} // namespace quorvanth
