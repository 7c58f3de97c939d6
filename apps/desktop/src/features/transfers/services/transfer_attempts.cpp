// Scheduling and attempts: which transfer runs next, one attempt from its
// start to its end, progress, completion, failures and automatic retries.
#include "features/transfers/services/transfer_queue_state.h"

#include "features/transfers/services/transfer_files.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace quorvanth {

namespace {

using transfer_queue::EngineOutcome;
using transfer_queue::NextTurn;

constexpr auto kPollInterval = std::chrono::milliseconds(250);

QCoro::Task<void> runEngineCall(std::shared_ptr<bridge::EngineLibApi> engine, bridge::ConnectionArgs args,
                                TransferDirection direction, QString localPath, QString remotePath,
                                quint64 offset, QString id, std::shared_ptr<EngineOutcome> outcome)
{
    const std::optional<bridge::ConnectionArgs> creds = args;
    try {
        const quint64 bytes =
            direction == TransferDirection::upload
                ? co_await engine->uploadFileTracked(std::move(args), localPath, remotePath, offset, id)
                : co_await engine->downloadFileTracked(std::move(args), remotePath, localPath, offset, id);
        outcome->bytes = qint64(bytes);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Cancelled while the call ran: now that nothing writes to them any
    // more, its leftovers go, before the next attempt of the id may start.
    while (!outcome->discardAfter.empty()) {
        const TransferModel cancelled = outcome->discardAfter.front();
        outcome->discardAfter.erase(outcome->discardAfter.begin());
        outcome->discarded = true;
        co_await transfer_queue::removeLeftovers(engine, creds, cancelled);
    }
    outcome->promise.finish();
}

qint64 speedOf(qint64 bytes, qint64 offset, qint64 elapsedMicros)
{
    const qint64 ofAttempt = std::clamp(bytes - offset, qint64(0), std::max(bytes, qint64(0)));
    const qint64 ms = elapsedMicros / 1000;
    if (ms <= 0)
        return 0;
    return qint64(std::llround(double(ofAttempt) / double(ms) * 1000.0));
}

QString directionWord(TransferDirection direction)
{
    return direction == TransferDirection::upload ? QStringLiteral("upload") : QStringLiteral("download");
}

} // namespace

void TransferQueueService::State::processQueue()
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

bool TransferQueueService::State::isStale(const QString& id, qint64 generation) const
{
    const auto stop = stopRequested.find(id);
    if (stop != stopRequested.end() && stop->second)
        return true;
    const auto gen = attemptGeneration.find(id);
    return gen == attemptGeneration.end() || gen->second != generation;
}

void TransferQueueService::State::startTransfer(const TransferModel& taken)
{
    qCInfo(qvTransfers).noquote() << QStringLiteral("Starting transfer: ") + taken.fileName;
    const TransferModel connecting = taken.copyWith(
        {.status = TransferStatus::connecting, .errorMessage = std::nullopt, .startedAt = now()});
    setIn(active, connecting);
    stopRequested[taken.id] = false;
    const qint64 generation = ++lastGeneration;
    attemptGeneration[taken.id] = generation;
    emitSnapshot(connecting);
    runAttempt(QPointer<TransferQueueService>(q), connecting, generation);
}

QCoro::Task<void> TransferQueueService::State::runAttempt(QPointer<TransferQueueService> guard,
                                                          TransferModel taken, qint64 generation)
{
    // Yield first: whatever called us (a cancelAll, say) finishes before
    // this attempt does any work, and may make it stale.
    co_await NextTurn{};
    const QString id = taken.id;
    auto stale = [&] { return !guard || guard->d->isStale(id, generation); };
    if (stale())
        co_return;
    std::exception_ptr failure;
    // The user cancelled while the call ran and its leftovers went: what it
    // reached counts for nothing.
    bool discarded = false;
    try {
        std::optional<bridge::ConnectionArgs> creds;
        try {
            creds = co_await guard->d->credentials->get(taken.serverId);
        } catch (const std::exception& e) {
            throw CredentialsUnavailable(std::string("could not read the saved server: ") + e.what());
        }
        if (stale())
            co_return;
        if (!creds) {
            guard->d->handleTransferError(id, serverMissingFailure(taken.serverId));
            co_return;
        }
        // An engine call of an earlier attempt may still run: this one starts
        // from what it left.
        std::shared_ptr<EngineOutcome> earlier;
        if (std::shared_ptr<EngineOutcome> last = guard->d->engineCalls->last(id)) {
            qCDebug(qvTransfers).noquote()
                << QStringLiteral("Waiting for the previous attempt of ") + taken.fileName;
            earlier = std::move(last);
            co_await earlier->future;
            if (stale())
                co_return;
            if (earlier->error && !earlier->discarded)
                guard->d->noteStaleFailure(id, classifyTransferFailure(earlier->error));
        }
        State* d = guard->d.get();
        d->updateActive(id, {.status = TransferStatus::transferring});
        const qint64 attemptStart = d->nowMicros();
        qint64 offset = 0;
        qint64 count = 0;
        if (earlier && earlier->bytes && !earlier->discarded) {
            // The earlier call completed the transfer after all.
            count = *earlier->bytes;
        } else {
            const TransferModel current = *d->active.find(id);
            QString localTarget = current.localPath;
            if (current.direction == TransferDirection::upload) {
                TransferModel checked = current;
                if (const std::optional<TransferChanges> restart = TransferResume::restartedUpload(current)) {
                    d->updateActive(id, *restart);
                    checked = current.copyWith(*restart);
                }
                offset = co_await d->resume->uploadResumeOffset(checked, *creds);
                if (stale())
                    co_return;
                d = guard->d.get();
            } else {
                const transfer_queue::AttemptStart start = d->resume->prepareDownload(current);
                if (start.changes)
                    d->updateActive(id, *start.changes);
                offset = start.offset;
                localTarget = start.partialPath;
            }
            if (offset > 0) {
                qCInfo(qvTransfers).noquote()
                    << QStringLiteral("Resuming %1 %2 from byte %3")
                           .arg(directionWord(current.direction), current.fileName, QString::number(offset));
                d->updateActive(id, {.transferredBytes = offset, .isResume = true});
            }
            std::shared_ptr<EngineOutcome> outcome = d->engineCalls->begin(id);
            runEngineCall(d->deps.engine, *creds, current.direction, localTarget, current.remotePath,
                          quint64(offset), id, outcome);
            auto poll =
                d->deps.timers->periodic(kPollInterval, [guard, id, generation, attemptStart, offset] {
                    if (guard)
                        guard->d->pollProgress(id, generation, attemptStart, offset);
                });
            co_await outcome->future;
            poll.reset();
            discarded = outcome->discarded;
            if (!guard)
                co_return;
            d = guard->d.get();
            d->engineCalls->end(id, outcome);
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
    const TransferFailure f = classifyTransferFailure(failure);
    if (d->isStale(id, generation)) {
        qCDebug(qvTransfers).noquote()
            << QStringLiteral("Superseded attempt of %1 ended: %2").arg(taken.fileName, f.logText());
        if (!discarded)
            d->noteStaleFailure(id, f);
        co_return;
    }
    qCCritical(qvTransfers).nospace().noquote()
        << QStringLiteral("Transfer failed: ") + taken.fileName << ": " << f.logText();
    d->handleTransferError(id, f);
}

void TransferQueueService::State::updateActive(const QString& id, const TransferChanges& changes,
                                               bool progressOnly)
{
    TransferModel* current = active.find(id);
    if (!current)
        return;
    *current = current->copyWith(changes);
    emitSnapshot(*current, progressOnly);
}

void TransferQueueService::State::pollProgress(const QString& id, qint64 generation, qint64 attemptStart,
                                               qint64 offset)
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
    if (!progress || !current)
        return;
    const qint64 bytes = qint64(progress->bytesTransferred);
    // The engine's total is the size the file had when this attempt opened
    // it, which may differ from what the listing said.
    const qint64 total = qint64(progress->totalBytes);
    const bool newTotal = total > 0 && total != current->totalBytes;
    if (bytes == current->transferredBytes && !newTotal)
        return;
    TransferChanges changes{.transferredBytes = bytes,
                            .speedBytesPerSecond = speedOf(bytes, offset, nowMicros() - attemptStart)};
    if (newTotal)
        changes.totalBytes = total;
    updateActive(id, changes, !newTotal);
}

void TransferQueueService::State::completeTransfer(const TransferModel& taken, qint64 count, qint64 offset,
                                                   qint64 attemptStart)
{
    const TransferModel* current = active.find(taken.id);
    if (!current)
        return;
    // The engine checked the bytes against the size the file had when it
    // was opened: that is the file's size now.
    TransferModel done =
        current->copyWith({.status = TransferStatus::completed,
                           .totalBytes = count,
                           .transferredBytes = count,
                           .speedBytesPerSecond = speedOf(count, offset, nowMicros() - attemptStart),
                           .completedAt = now(),
                           .partialPath = std::nullopt,
                           .partialFileId = std::nullopt});
    const std::optional<QString> partial = current->partialPath;
    const std::optional<QString> partialId = current->partialFileId;
    if (taken.direction == TransferDirection::download) {
        if (!partial || !partialId)
            throw std::logic_error("a completed download without its partial file");
        // Only a complete file takes the final name; an existing file of that
        // name is kept unless the transfer says to replace it.
        const QString finalPath =
            TransferFiles::linkIntoPlace(*partial, taken.localPath, taken.overwriteExisting);
        done.localPath = finalPath;
        if (finalPath != taken.localPath)
            done.fileName = finalPath.mid(finalPath.lastIndexOf(QLatin1Char('/')) + 1);
    }
    takeFrom(active, taken.id);
    stopRequested.erase(taken.id);
    attemptGeneration.erase(taken.id);
    emitSnapshot(done);
    if (taken.direction == TransferDirection::download) {
        // The partial name goes first, then the completion is saved at once.
        // A crash before the save is recognised at restore by the file's
        // identity (under its final name); a save the other way round would
        // record a completion beside a partial file no record names, which
        // nothing would ever remove.
        TransferFiles::removeOwnPartial(*partial, *partialId);
        store->saveNow();
    }
    qCInfo(qvTransfers).noquote()
        << QStringLiteral("Transfer completed: %1 (%2 bytes)").arg(done.fileName).arg(count);
    notices->finished(done);
    processQueue();
    evictCredentialsIfUnused(done.serverId);
}

void TransferQueueService::State::handleTransferError(const QString& id, const TransferFailure& failure)
{
    auto removed = takeFrom(active, id);
    stopRequested.erase(id);
    attemptGeneration.erase(id);
    if (!removed) {
        processQueue();
        return;
    }
    TransferModel t = TransferResume::withPartialProgress(*removed);
    // What the server acknowledged stands although this attempt reported less
    // (a reconnect that failed knows of nothing): the next attempt reads how
    // much of it the server's temporary file still holds.
    if (t.direction == TransferDirection::upload && failure.transferred)
        t = t.copyWith({.transferredBytes = std::max(t.transferredBytes, *failure.transferred)});
    // A partial file that no later attempt can continue goes at once: one of
    // a file that changed, and one that filled the disk.
    if (failure.kind == ErrorCode::truncated || failure.kind == ErrorCode::diskFull)
        t = TransferResume::withoutPartial(t);
    const bool retry =
        failure.isRetryable() && autoRetry && t.retryOnFailure && t.retryCount < maxRetryAttempts;
    if (!retry) {
        // Nothing was written: an empty partial file is kept for no one.
        if (t.partialPath && t.partialFileId &&
            TransferFiles::ownPartialSize(*t.partialPath, *t.partialFileId) == 0)
            t = TransferResume::withoutPartial(t);
        const TransferModel failed =
            t.copyWith({.status = TransferStatus::failed,
                        .speedBytesPerSecond = 0,
                        .errorMessage = transferFailureText(notices->texts(), failure),
                        .completedAt = now()});
        emitSnapshot(failed);
        notices->finished(failed);
        processQueue();
        evictCredentialsIfUnused(failed.serverId);
        return;
    }
    const qint64 n = t.retryCount + 1;
    qCWarning(qvTransfers).noquote() << QStringLiteral("Retrying transfer: %1 (attempt %2/%3 in %4s)")
                                            .arg(t.fileName)
                                            .arg(n)
                                            .arg(maxRetryAttempts)
                                            .arg(2 * n);
    const TransferModel waitingCopy = t.copyWith({.status = TransferStatus::queued,
                                                  .speedBytesPerSecond = 0,
                                                  .errorMessage = std::nullopt,
                                                  .retryCount = n});
    setIn(retryWaiting, waitingCopy);
    emitSnapshot(waitingCopy);
    retryTimers[id] = deps.timers->singleShot(std::chrono::seconds(2 * n), [this, id] { onRetryTimer(id); });
    processQueue();
}

void TransferQueueService::State::noteStaleFailure(const QString& id, const TransferFailure& failure)
{
    // A download's partial file tells its own size; an upload's acknowledged
    // bytes are known only from the engine's report.
    if (!failure.transferred || disposed)
        return;
    if (TransferModel* t = findUnfinished(id)) {
        // Never lowered: see handleTransferError.
        const qint64 kept = std::max(t->transferredBytes, *failure.transferred);
        if (t->direction != TransferDirection::upload || t->transferredBytes == kept)
            return;
        *t = t->copyWith({.transferredBytes = kept});
        emitSnapshot(*t);
        return;
    }
    for (TransferModel& h : history) {
        if (h.id == id && h.direction == TransferDirection::upload && h.status == TransferStatus::cancelled) {
            h = h.copyWith({.transferredBytes = *failure.transferred});
            store->schedule(false);
            return;
        }
    }
}

void TransferQueueService::State::onRetryTimer(const QString& id)
{
    // The handle is running this call: release it afterwards.
    auto handle = std::move(retryTimers[id]);
    retryTimers.erase(id);
    auto t = takeFrom(retryWaiting, id);
    if (t && !disposed) {
        pushWaiting(*t, true);
        processQueue();
    }
    QMetaObject::invokeMethod(
        q, [h = std::shared_ptr<TimerHandle>(std::move(handle))] {}, Qt::QueuedConnection);
}

void TransferQueueService::State::evictCredentialsIfUnused(const QString& serverId)
{
    if (hasTransfersForServer(serverId))
        return;
    credentials->evict(serverId);
}

} // namespace quorvanth
