// What transfers leave behind: the partial file of a download and the
// temporary file of an upload on the server. A cancelled transfer's go at
// once; a failed one's stay for a retry until its record leaves the history.
#include "features/transfers/services/transfer_queue_state.h"

#include "features/transfers/services/transfer_files.h"

#include <QFileInfo>

#include <unordered_set>
#include <utility>

namespace quorvanth {

QCoro::Task<void> transfer_queue::removeLeftovers(std::shared_ptr<bridge::EngineLibApi> engine,
                                                  std::optional<bridge::ConnectionArgs> creds,
                                                  TransferModel t)
{
    if (t.direction == TransferDirection::download) {
        if (t.partialPath && t.partialFileId)
            TransferFiles::removeOwnPartial(*t.partialPath, *t.partialFileId);
        co_return;
    }
    // An upload that never started has written nothing on the server.
    if (isFresh(t))
        co_return;
    const QString temporary = TransferFiles::remotePartPath(t.remotePath, t.id);
    if (!creds) {
        qCWarning(qvTransfers).noquote()
            << QStringLiteral("Could not remove the temporary file %1 on the server: its server is unknown")
                   .arg(temporary);
        co_return;
    }
    try {
        co_await engine->deleteFile(*creds, temporary);
        qCDebug(qvTransfers).noquote() << QStringLiteral("Removed the temporary file ") + temporary;
    } catch (...) {
        const TransferFailure failure = classifyTransferFailure(std::current_exception());
        // Nothing was there: the upload had not created it yet.
        if (failure.kind == ErrorCode::notFound)
            co_return;
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not remove the temporary file %1 on the server").arg(temporary) << ": "
            << failure.logText();
    }
}

void TransferQueueService::State::discardLeftovers(const TransferModel& t)
{
    // A disposal cancels in memory only: the saved records keep their files.
    if (disposed)
        return;
    if (const auto it = previousAttempt.find(t.id);
        it != previousAttempt.end() && !it->second->future.isFinished()) {
        // The engine may still write to them: they go when its call ends.
        it->second->discardAfter.push_back(t);
        return;
    }
    if (t.direction == TransferDirection::download) {
        if (t.partialPath && t.partialFileId)
            TransferFiles::removeOwnPartial(*t.partialPath, *t.partialFileId);
        return;
    }
    if (transfer_queue::isFresh(t))
        return;
    // The next attempt of the id waits for this, as for an engine call.
    auto outcome = std::make_shared<transfer_queue::EngineOutcome>();
    previousAttempt[t.id] = outcome;
    removeLeftoversOnServer(QPointer<TransferQueueService>(q), t, outcome);
}

QCoro::Task<void>
TransferQueueService::State::removeLeftoversOnServer(QPointer<TransferQueueService> guard, TransferModel t,
                                                     std::shared_ptr<transfer_queue::EngineOutcome> outcome)
{
    auto engine = guard->d->deps.engine;
    std::optional<bridge::ConnectionArgs> creds;
    try {
        creds = co_await guard->d->credentials->get(t.serverId);
    } catch (const std::exception& e) {
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not read the server of %1 to remove its temporary file").arg(t.fileName)
            << ": " << e.what();
    }
    co_await transfer_queue::removeLeftovers(engine, creds, t);
    // Cancelled again while this ran: that record's leftovers go too.
    while (!outcome->discardAfter.empty()) {
        const TransferModel again = outcome->discardAfter.front();
        outcome->discardAfter.erase(outcome->discardAfter.begin());
        co_await transfer_queue::removeLeftovers(engine, creds, again);
    }
    outcome->discarded = true;
    outcome->promise.finish();
    if (!guard)
        co_return;
    State* d = guard->d.get();
    if (const auto it = d->previousAttempt.find(t.id);
        it != d->previousAttempt.end() && it->second == outcome)
        d->previousAttempt.erase(it);
    d->evictCredentialsIfUnused(t.serverId);
}

void TransferQueueService::State::removeUnrecordedPartials()
{
    std::unordered_set<QString> known;
    QSet<QString> folders;
    const auto note = [&](const TransferModel& t) {
        known.insert(t.id);
        if (t.direction == TransferDirection::download)
            folders.insert(QFileInfo(t.localPath).absolutePath());
    };
    for (const auto& [id, t] : paused)
        note(t);
    for (const TransferModel& t : history)
        note(t);
    for (const QString& folder : folders) {
        for (const TransferFiles::MarkedPartial& found : TransferFiles::markedPartialsIn(folder)) {
            if (known.count(found.transferId))
                continue;
            // Created just before an earlier run ended, for a transfer whose
            // record was never saved: nothing can continue it.
            if (TransferFiles::removeOwnPartial(found.path, found.identity))
                qCInfo(qvTransfers).noquote()
                    << QStringLiteral("Removed the unrecorded partial file ") + found.path;
        }
    }
}

} // namespace quorvanth
