// What transfers leave behind: the partial file of a download and the
// temporary file of an upload on the server.
#include "features/transfers/services/transfer_leftovers.h"

#include "core/utils/log_categories.h"
#include "features/transfers/services/transfer_credentials_cache.h"
#include "features/transfers/services/transfer_failure.h"
#include "features/transfers/services/transfer_files.h"

#include <QFileInfo>
#include <QSet>

#include <unordered_set>
#include <utility>

namespace quorvanth {

// Shared by discard's server removal and callable without a TransferLeftovers object. The
// parameters are taken by value because the coroutine may be suspended in deleteFile after its
// caller's variables are gone. A failed delete is logged and does not reach the awaiting code. For
// a download the credentials are not looked at.
QCoro::Task<void> transfer_queue::removeLeftovers(std::shared_ptr<bridge::EngineLibApi> engine,
                                                  std::optional<bridge::ConnectionArgs> creds,
                                                  TransferModel t)
{
    if (t.direction == TransferDirection::download) {
        // Both values are needed: the path says where to look, the identity proves that the file
        // there is still the one this transfer created.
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
        // classifyTransferFailure keeps notFound as its own kind, which lets the harmless case be
        // told from a delete that really failed.
        const TransferFailure failure = classifyTransferFailure(std::current_exception());
        // Nothing was there: the upload had not created it yet.
        if (failure.kind == ErrorCode::notFound)
            co_return;
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not remove the temporary file %1 on the server").arg(temporary) << ": "
            << failure.logText();
    }
}

TransferLeftovers::TransferLeftovers(std::shared_ptr<bridge::EngineLibApi> engine,
                                     std::shared_ptr<TransferCredentialsCache> credentials,
                                     std::shared_ptr<TransferEngineCalls> calls,
                                     std::function<void(const QString& serverId)> serverDone)
    : m_engine(std::move(engine)), m_credentials(std::move(credentials)), m_calls(std::move(calls)),
      m_serverDone(std::move(serverDone))
{
}

// Only later discard calls are stopped. A server removal already under way goes on, and still
// reports its end while this object lives.
void TransferLeftovers::close()
{
    m_closed = true;
}

// Takes one of three ways: work still running for the id gets the record to clean up later, a
// download's partial is removed at once, and an upload's temporary file is removed by a coroutine.
// Work that has ended but is still registered does not delay anything.
void TransferLeftovers::discard(const TransferModel& t)
{
    if (m_closed)
        return;
    if (const auto running = m_calls->last(t.id); running && !running->future.isFinished()) {
        // The engine may still write to them: they go when its call ends.
        running->discardAfter.push_back(t);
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
    std::shared_ptr<transfer_queue::EngineOutcome> outcome = m_calls->begin(t.id);
    // begin has already registered the outcome, so an attempt started right after this call finds
    // it through last. The task is not awaited; QCoro starts it at once and it runs on by itself.
    removeOnServer(weak_from_this(), m_engine, m_credentials, t, std::move(outcome));
}

// Works on its own parameters and touches the object only through guard at the end, so the removal
// can finish after TransferLeftovers is destroyed.
QCoro::Task<void> TransferLeftovers::removeOnServer(std::weak_ptr<TransferLeftovers> guard,
                                                    std::shared_ptr<bridge::EngineLibApi> engine,
                                                    std::shared_ptr<TransferCredentialsCache> credentials,
                                                    TransferModel t,
                                                    std::shared_ptr<transfer_queue::EngineOutcome> outcome)
{
    std::optional<bridge::ConnectionArgs> creds;
    try {
        // A failed read leaves creds empty, just like a server that is no longer saved. The code
        // goes on either way, because the outcome must be finished for whoever waits on it.
        creds = co_await credentials->get(t.serverId);
    } catch (const std::exception& e) {
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not read the server of %1 to remove its temporary file").arg(t.fileName)
            << ": " << e.what();
    }
    co_await transfer_queue::removeLeftovers(engine, creds, t);
    // Cancelled again while this ran: that record's leftovers go too.
    while (!outcome->discardAfter.empty()) {
        // Copied before the erase, which would destroy the referenced element. The list is checked
        // anew each round because discard may add a record while a delete is awaited.
        const TransferModel again = outcome->discardAfter.front();
        outcome->discardAfter.erase(outcome->discardAfter.begin());
        co_await transfer_queue::removeLeftovers(engine, creds, again);
    }
    // Set before finish, so that a waiter woken by the future already sees that nothing is left to
    // build on. finish comes before the guard check, since a waiter must be released even when
    // this object is gone.
    outcome->discarded = true;
    outcome->promise.finish();
    const std::shared_ptr<TransferLeftovers> self = guard.lock();
    if (!self)
        co_return;
    // end lets go of this outcome only if no newer work has replaced it. The server is reported
    // done last, when its arguments are no longer needed here.
    self->m_calls->end(t.id, outcome);
    self->m_serverDone(t.serverId);
}

// The records must include each transfer that may still continue, uploads too, since a marked
// partial with an unknown id is deleted. Only folders that a recorded download points to are
// searched, each once. With one record "A" for "/d/x.iso", the folder "/d" is read: "x.iso.A.part"
// marked "A" stays, "y.iso.B.part" marked "B" goes.
void TransferLeftovers::removeUnrecordedPartials(const std::vector<const TransferModel*>& records)
{
    std::unordered_set<QString> known;
    QSet<QString> folders;
    for (const TransferModel* t : records) {
        known.insert(t->id);
        if (t->direction == TransferDirection::download)
            folders.insert(QFileInfo(t->localPath).absolutePath());
    }
    for (const QString& folder : folders) {
        for (const TransferFiles::MarkedPartial& found : TransferFiles::markedPartialsIn(folder)) {
            // The id comes from the file's mark, not from its name, so a numbered partial such as
            // "x.iso.A-1.part" is still matched to "A".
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
