// The queue's public operations. Its state and the rest of its work are in
// transfer_queue_state.h and the files named there.
#include "features/transfers/services/transfer_queue_service.h"

#include "features/transfers/services/transfer_queue_state.h"

#include <algorithm>

namespace quorvanth {

// Carries out the queue's public operations on one shared State, which holds the records in
// separate containers for running, waiting, retrying, paused and finished transfers. An operation
// typically takes a record out of its container, makes a changed copy, puts that in the next
// container, emits it as a snapshot and lets processQueue() use the free slots. An id that is not
// found ends the operation quietly. The constructor restores the saved queue before it returns,
// and dispose() shuts the parts down in a fixed order.
TransferQueueService::TransferQueueService(TransferQueueDependencies dependencies, int clearHistoryAfterDays,
                                           QObject* parent)
    : QObject(parent), d(std::make_unique<State>(this, std::move(dependencies)))
{
    d->restore(clearHistoryAfterDays);
}

// The shutdown also runs when the owner never called dispose(); it needs the State, which is
// destroyed only after this body.
TransferQueueService::~TransferQueueService()
{
    if (!d->disposed)
        dispose();
}

void TransferQueueService::enqueue(const TransferModel& transfer)
{
    qCDebug(qvTransfers).noquote() << QStringLiteral("Enqueueing transfer: ") + transfer.fileName;
    const TransferModel queued = transfer.copyWith({.status = TransferStatus::queued, .queuedAt = d->now()});
    d->pushWaiting(queued, false);
    d->emitSnapshot(queued);
    d->processQueue();
}

void TransferQueueService::pause(const QString& id)
{
    qCDebug(qvTransfers).noquote() << QStringLiteral("Pausing transfer: ") + id;
    d->stopRequested[id] = true;
    // A pause by the user overrides the mark of an interruption, so the transfer no longer counts
    // as one the system paused.
    d->pausedBySystem.take(id);
    auto running = d->takeFrom(d->active, id);
    if (!running)
        return;
    d->tellEngineToStop(id);
    // The copy records how far the transfer got, and its speed drops to 0 because nothing runs any
    // more.
    const TransferModel paused = TransferResume::withPartialProgress(*running).copyWith(
        {.status = TransferStatus::paused, .speedBytesPerSecond = 0});
    d->setIn(d->paused, paused);
    d->emitSnapshot(paused);
    // The paused transfer has left the running ones, so its slot can go to the next in the queue.
    d->processQueue();
}

void TransferQueueService::resume(const QString& id)
{
    qCDebug(qvTransfers).noquote() << QStringLiteral("Resuming transfer: ") + id;
    d->pausedBySystem.take(id);
    auto paused = d->takeFrom(d->paused, id);
    if (!paused)
        return;
    // The first resume stores the transfer's own id as the original one; later resumes find it set
    // and keep it. The old error text is cleared.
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

// Accepts only failed or cancelled records; a completed one is left in the history. The record
// moves out of the history before it is queued, so it is not listed in both places.
void TransferQueueService::retry(const QString& id)
{
    const auto it = std::find_if(d->history.begin(), d->history.end(), [&](const TransferModel& t) {
        return t.id == id && (t.status == TransferStatus::failed || t.status == TransferStatus::cancelled);
    });
    if (it == d->history.end())
        return;
    // What the failed attempts left at the destination is kept: the partial
    // file of a download, the acknowledged bytes of an upload. The next
    // attempt continues them when they are still valid.
    const TransferModel again = TransferResume::withPartialProgress(*d->takeFromHistory(id))
                                    .copyWith({.status = TransferStatus::queued,
                                               .speedBytesPerSecond = 0,
                                               .errorMessage = std::nullopt,
                                               .startedAt = std::nullopt,
                                               .completedAt = std::nullopt,
                                               .retryCount = 0,
                                               .isResume = false,
                                               .originalTransferId = std::nullopt});
    // The history has already changed here, so a save is scheduled for that before the transfer is
    // queued.
    d->store->schedule(false);
    enqueue(again);
}

void TransferQueueService::clearHistory(std::optional<QString> serverId)
{
    if (serverId)
        d->removeHistoryWhere([&](const TransferModel& t) { return t.serverId == *serverId; });
    else
        d->removeHistoryWhere([](const TransferModel&) { return true; });
    d->store->schedule(false);
}

void TransferQueueService::removeFromHistory(const QString& id)
{
    d->removeHistoryWhere([&](const TransferModel& t) { return t.id == id; });
    d->store->schedule(false);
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

// Returns a copy, so later changes of the history do not show in a list the caller already holds.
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
    // A value of 0 becomes 1, so the queue cannot be stalled by the setting, and 25 becomes 10.
    d->maxConcurrent = std::clamp(value, 1, 10);
    d->processQueue();
}

bool TransferQueueService::autoRetry() const
{
    return d->autoRetry;
}

// Only stores the flag; transfers already waiting for a retry are not touched here.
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
    // Unlike the concurrency limit, 0 is allowed here.
    d->maxRetryAttempts = std::clamp(value, 0, 10);
}

bool TransferQueueService::showNotifications() const
{
    return d->notices->showNotifications();
}

void TransferQueueService::setShowNotifications(bool value)
{
    d->notices->setShowNotifications(value);
}

std::optional<QString> TransferQueueService::locale() const
{
    return d->notices->locale();
}

void TransferQueueService::setLocale(std::optional<QString> value)
{
    d->notices->setLocale(std::move(value));
}

// The order counts: save first, then close the parts that would react to cancellations, then
// cancel, deliver and end the stream. A second call returns at once.
void TransferQueueService::dispose()
{
    if (d->disposed)
        return;
    // The box keeps every unfinished transfer as it stands; the cancellations
    // below happen in memory only.
    d->store->saveNow();
    d->disposed = true;
    d->store->close();
    // Closed before cancelAll() because a cancelled transfer's leftovers are otherwise removed at
    // once, and the records just saved still need those files.
    d->leftovers->close();
    d->notices->close();
    d->retryTimers.clear();
    // Emptied before cancelAll(), which therefore finds no transfers waiting for a retry; with
    // their timers gone, none of them starts again.
    d->retryWaiting.clear();
    d->cancelAll();
    d->pausedBySystem.clear();
    d->attemptGeneration.clear();
    d->engineCalls->clear();
    // The last snapshots still reach the listeners, then the stream ends.
    d->deliver();
    // Set only after the delivery above, so that the snapshots of the cancellations are not held
    // back.
    d->streamClosed = true;
    d->credentials->close();
}

bool TransferQueueService::isDisposed() const
{
    return d->disposed;
}

} // namespace quorvanth
