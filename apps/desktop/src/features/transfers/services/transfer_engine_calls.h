// The last engine work of each transfer, which the next attempt of the same
// transfer waits for.
#pragma once

#include "features/transfers/models/transfer_model.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorvanth {

namespace transfer_queue {

// The outcome of one engine call, awaited by its attempt and by the next
// attempt of the same id: the byte count, or the failure. A cleanup of a
// cancelled transfer's leftovers is awaited the same way, with neither.
struct EngineOutcome
{
    QPromise<void> promise;
    QFuture<void> future;
    std::optional<qint64> bytes;
    std::exception_ptr error;
    // A cancelled transfer whose leftovers go once the call has ended: the
    // engine may still write to them until then.
    std::vector<TransferModel> discardAfter;
    // Its leftovers went: the next attempt builds on nothing of it.
    bool discarded = false;
    EngineOutcome()
    {
        future = promise.future();
        promise.start();
    }
};

} // namespace transfer_queue

// Per transfer id, the engine work that started last (a transfer call or the
// removal of its leftovers on the server), until it ends. A new attempt of
// the id starts from what that work left, so it waits for it first.
class TransferEngineCalls
{
public:
    using Outcome = transfer_queue::EngineOutcome;

    // The work of that id that has not been let go yet, running or ended;
    // null when there is none.
    std::shared_ptr<Outcome> last(const QString& id) const;
    // Registers new work of that id; it replaces what ran before.
    std::shared_ptr<Outcome> begin(const QString& id);
    // The work ended and was taken into account: it is let go unless newer
    // work of the id replaced it.
    void end(const QString& id, const std::shared_ptr<Outcome>& outcome);
    void clear();

private:
    std::unordered_map<QString, std::shared_ptr<Outcome>> m_last;
};

} // namespace quorvanth
