#pragma once

#include "features/transfers/models/transfer_model.h"

#include <QString>

#include <optional>

namespace quorvanth {

enum class TransferItemStatus
{
    pending,
    active,
    paused,
    completed,
    failed
};

// One row of a server's transfers panel.
struct TransferItemData
{
    QString id;
    QString fileName;
    TransferDirection direction = TransferDirection::upload;
    TransferItemStatus status = TransferItemStatus::pending;
    qint64 totalBytes = 0;
    qint64 transferredBytes = 0;
    qint64 speedBytesPerSecond = 0;
    std::optional<QString> errorMessage;
    // Automatic retries done so far and allowed: a waiting row with retries
    // says so instead of spinning.
    qint64 retryCount = 0;
    int maxRetries = 0;
    // When a failed or cancelled transfer ended: a Retry that ends the same
    // way again shows a new time, so the user sees that it ran.
    std::optional<Timestamp> endedAt{};
    bool operator==(const TransferItemData&) const = default;
};

// The panel shows five statuses: waiting ones as pending, connecting and
// transferring as active, failed and cancelled as failed.
TransferItemStatus transferItemStatusOf(TransferStatus status);
// `maxRetryAttempts`: the queue's limit of automatic retries.
TransferItemData transferItemOf(const TransferModel& transfer, int maxRetryAttempts = 0);

} // namespace quorvanth
