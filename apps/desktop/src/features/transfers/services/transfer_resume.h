// Partial files and resume offsets: where an attempt continues from.
#pragma once

#include "bridge_generated/engine_lib_api.h"
#include "features/transfers/models/transfer_model.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quorvanth {

class Clock;
class TransferQueueStore;

namespace transfer_queue {

// Where one attempt starts: the byte offset and, for a download, the partial
// file it writes.
struct AttemptStart
{
    qint64 offset = 0;
    QString partialPath;
    // What the running record takes: the partial file it now names.
    std::optional<TransferChanges> changes;
};

} // namespace transfer_queue

// Decides what of earlier attempts a transfer builds on: a download's own
// partial file, an upload's temporary file on the server, as long as each
// is still what the transfer started.
class TransferResume
{
public:
    TransferResume(std::shared_ptr<bridge::EngineLibApi> engine, std::shared_ptr<const Clock> clock,
                   std::shared_ptr<TransferQueueStore> store);

    // For a download: the bytes of its own partial file count as transferred.
    static TransferModel withPartialProgress(const TransferModel& t);
    // Forgets (and removes) the partial file of a download that cannot be
    // continued.
    static TransferModel withoutPartial(const TransferModel& t);
    // Chooses the partial file of a download and the offset it continues
    // from, creating a new partial file when the transfer has none of its
    // own.
    transfer_queue::AttemptStart prepareDownload(const TransferModel& t);
    // For an upload whose local file is no longer the one it started with
    // (or that is not known): the changes that start it again from the
    // first byte, recording the file as it is now. None: it may continue.
    static std::optional<TransferChanges> restartedUpload(const TransferModel& t);
    QCoro::Task<qint64> uploadResumeOffset(TransferModel t, bridge::ConnectionArgs creds);
    // A restored download whose file was completed before its record was
    // saved: the completed copy, when there is one.
    std::optional<TransferModel> recognisedCompletion(const TransferModel& t) const;

private:
    std::shared_ptr<bridge::EngineLibApi> m_engine;
    std::shared_ptr<const Clock> m_clock;
    std::shared_ptr<TransferQueueStore> m_store;
};

} // namespace quorvanth
