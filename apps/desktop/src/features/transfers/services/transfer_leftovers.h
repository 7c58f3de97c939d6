// What transfers leave behind: the partial file of a download and the
// temporary file of an upload on the server.
#pragma once

#include "bridge_generated/engine_lib_api.h"
#include "features/transfers/models/transfer_model.h"
#include "features/transfers/services/transfer_engine_calls.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvanth {

class TransferCredentialsCache;

namespace transfer_queue {

// Never started: nothing of it exists at either end.
inline bool isFresh(const TransferModel& t)
{
    return !t.startedAt && !t.isResume && t.retryCount == 0 && t.transferredBytes == 0;
}

// Removes what the transfer left: its own partial file (a download), its
// temporary file on the server (an upload that ever started; best effort,
// logged when it cannot be done). `creds` none: the server is unknown.
QCoro::Task<void> removeLeftovers(std::shared_ptr<bridge::EngineLibApi> engine,
                                  std::optional<bridge::ConnectionArgs> creds, TransferModel t);

} // namespace transfer_queue

// Removes the leftovers of transfers the user gave up. A cancelled
// transfer's go at once; a failed one's stay for a retry until its record
// leaves the history. UI thread only.
class TransferLeftovers : public std::enable_shared_from_this<TransferLeftovers>
{
public:
    // `serverDone` hears of each server whose temporary file was dealt with:
    // the queue may no longer need its credentials.
    TransferLeftovers(std::shared_ptr<bridge::EngineLibApi> engine,
                      std::shared_ptr<TransferCredentialsCache> credentials,
                      std::shared_ptr<TransferEngineCalls> calls,
                      std::function<void(const QString& serverId)> serverDone);

    // What a transfer the user gave up left behind. Removed once no engine
    // call of the id runs any more; the next attempt of the id waits for that.
    void discard(const TransferModel& t);
    // At start: removes the partial files in the download folders of
    // `records` that this app created for a transfer none of them is.
    static void removeUnrecordedPartials(const std::vector<const TransferModel*>& records);
    // From now on nothing is removed: the saved records keep their files.
    void close();

private:
    static QCoro::Task<void> removeOnServer(std::weak_ptr<TransferLeftovers> guard,
                                            std::shared_ptr<bridge::EngineLibApi> engine,
                                            std::shared_ptr<TransferCredentialsCache> credentials,
                                            TransferModel t,
                                            std::shared_ptr<transfer_queue::EngineOutcome> outcome);

    std::shared_ptr<bridge::EngineLibApi> m_engine;
    std::shared_ptr<TransferCredentialsCache> m_credentials;
    std::shared_ptr<TransferEngineCalls> m_calls;
    std::function<void(const QString& serverId)> m_serverDone;
    bool m_closed = false;
};

} // namespace quorvanth
