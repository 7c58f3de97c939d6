/*
 * Turns a transfer record into the values of a list item, folding its detailed statuses into fewer
 * display ones.
 */
#include "features/transfers/models/transfer_item_data.h"

namespace quorvanth {

TransferItemStatus transferItemStatusOf(TransferStatus status)
{
    // There is no default label, so a compiler can warn when a new status is not handled. Failed
    // and cancelled break out to the final return, which also covers a value outside the enum.
    switch (status) {
    case TransferStatus::pending:
    case TransferStatus::queued:
        return TransferItemStatus::pending;
    case TransferStatus::connecting:
    case TransferStatus::transferring:
        return TransferItemStatus::active;
    case TransferStatus::paused:
        return TransferItemStatus::paused;
    case TransferStatus::completed:
        return TransferItemStatus::completed;
    case TransferStatus::failed:
    case TransferStatus::cancelled:
        break;
    }
    return TransferItemStatus::failed;
}

TransferItemData transferItemOf(const TransferModel& t, int maxRetryAttempts)
{
    // The end time is passed on only for failed or cancelled transfers; a completed one gets none,
    // even when the record has it.
    const bool ended = t.status == TransferStatus::failed || t.status == TransferStatus::cancelled;
    return TransferItemData{t.id,
                            t.fileName,
                            t.direction,
                            transferItemStatusOf(t.status),
                            t.totalBytes,
                            t.transferredBytes,
                            t.speedBytesPerSecond,
                            t.errorMessage,
                            t.retryCount,
                            maxRetryAttempts,
                            ended ? t.completedAt : std::nullopt};
}

} // namespace quorvanth
