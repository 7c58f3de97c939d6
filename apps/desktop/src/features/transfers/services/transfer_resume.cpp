// Partial files and resume offsets: where an attempt continues from.
#include "features/transfers/services/transfer_resume.h"

#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/transfers/services/transfer_files.h"
#include "features/transfers/services/transfer_leftovers.h"
#include "features/transfers/services/transfer_queue_store.h"

#include <algorithm>

namespace quorvanth {

TransferResume::TransferResume(std::shared_ptr<bridge::EngineLibApi> engine,
                               std::shared_ptr<const Clock> clock, std::shared_ptr<TransferQueueStore> store)
    : m_engine(std::move(engine)), m_clock(std::move(clock)), m_store(std::move(store))
{
}

TransferModel TransferResume::withPartialProgress(const TransferModel& t)
{
    if (t.direction == TransferDirection::upload || !t.partialPath || !t.partialFileId)
        return t;
    // Only the transfer's own partial file counts: gone or replaced, nothing
    // of it is at the destination any more.
    const qint64 size = TransferFiles::ownPartialSize(*t.partialPath, *t.partialFileId).value_or(0);
    if (t.totalBytes >= 1 && size > t.totalBytes)
        return t;
    return t.copyWith({.transferredBytes = size});
}

transfer_queue::AttemptStart TransferResume::prepareDownload(const TransferModel& t)
{
    if (t.partialPath && t.partialFileId) {
        if (const auto size = TransferFiles::ownPartialSize(*t.partialPath, *t.partialFileId)) {
            // The engine continues only when the server's file is still the
            // one this partial file was started from.
            return {*size, *t.partialPath, std::nullopt};
        }
        qCInfo(qvTransfers).noquote()
            << QStringLiteral("The partial file of %1 is gone or was replaced: downloading it from the start")
                   .arg(t.fileName);
    }
    std::optional<TransferFiles::Partial> found;
    if (!t.partialPath)
        found = TransferFiles::findOwnUnrecordedPartial(t.localPath, t.id);
    if (found) {
        // Created by this transfer just before the app ended, before its
        // record was saved: continued like any partial file of its own.
        return {TransferFiles::fileSize(found->path).value_or(0), found->path,
                TransferChanges{.partialPath = found->path, .partialFileId = found->identity}};
    }
    m_store->ensureSaved(t.id);
    const TransferFiles::Partial partial = TransferFiles::createPartial(t.localPath, t.id);
    return {0, partial.path,
            TransferChanges{
                .transferredBytes = 0, .partialPath = partial.path, .partialFileId = partial.identity}};
}

std::optional<TransferChanges> TransferResume::restartedUpload(const TransferModel& t)
{
    const std::optional<QString> stamp = TransferFiles::sourceStampOf(t.localPath);
    if (stamp && t.sourceStamp == stamp)
        return std::nullopt;
    // Continuing would join the start of one version to the rest of another.
    // A record saved before the file was recorded cannot tell: it starts
    // again too.
    if (t.transferredBytes > 0)
        qCInfo(qvTransfers).noquote()
            << QStringLiteral(
                   "The local file of %1 is not the one its upload started with: uploading it from the start")
                   .arg(t.fileName);
    return TransferChanges{.transferredBytes = 0, .sourceStamp = stamp};
}

QCoro::Task<qint64> TransferResume::uploadResumeOffset(TransferModel t, bridge::ConnectionArgs creds)
{
    if (transfer_queue::isFresh(t) || t.transferredBytes <= 0)
        co_return 0;
    const qint64 local = TransferFiles::fileSize(t.localPath).value_or(t.totalBytes);
    if (local <= 0)
        co_return 0;
    // The upload continues its own temporary file beside the target, from no
    // further than what the server acknowledged and still holds.
    auto engine = m_engine;
    try {
        const auto remote =
            co_await engine->getRemoteFileSize(creds, TransferFiles::remotePartPath(t.remotePath, t.id));
        if (!remote || qint64(*remote) < 1)
            co_return 0;
        co_return std::min({qint64(*remote), t.transferredBytes, local});
    } catch (const std::exception& e) {
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not read the remote size of %1, uploading from the start")
                   .arg(t.fileName)
            << ": " << e.what();
    }
    co_return 0;
}

TransferModel TransferResume::withoutPartial(const TransferModel& t)
{
    if (t.direction == TransferDirection::download && t.partialPath && t.partialFileId)
        TransferFiles::removeOwnPartial(*t.partialPath, *t.partialFileId);
    return t.copyWith({.transferredBytes = 0, .partialPath = std::nullopt, .partialFileId = std::nullopt});
}

std::optional<TransferModel> TransferResume::recognisedCompletion(const TransferModel& t) const
{
    if (t.direction != TransferDirection::download || !t.partialPath || !t.partialFileId)
        return std::nullopt;
    // A partial file with one name is still being written; a completion has
    // given the file a second name, or its only one.
    if (TransferFiles::ownPartialSize(*t.partialPath, *t.partialFileId) &&
        !TransferFiles::hasSecondName(*t.partialPath))
        return std::nullopt;
    const auto copy = TransferFiles::findCompletedCopy(*t.partialPath, *t.partialFileId);
    if (!copy)
        return std::nullopt;
    const qint64 size = TransferFiles::fileSize(*copy).value_or(0);
    const Timestamp now = Timestamp::fromMicrosecondsSinceEpoch(m_clock->nowMicros());
    TransferFiles::removeOwnPartial(*t.partialPath, *t.partialFileId);
    TransferModel done = t.copyWith({.status = TransferStatus::completed,
                                     .totalBytes = size,
                                     .transferredBytes = size,
                                     .speedBytesPerSecond = 0,
                                     .errorMessage = std::nullopt,
                                     .completedAt = t.completedAt.value_or(now),
                                     .partialPath = std::nullopt,
                                     .partialFileId = std::nullopt});
    done.localPath = *copy;
    done.fileName = copy->mid(copy->lastIndexOf(QLatin1Char('/')) + 1);
    return done;
}

} // namespace quorvanth
