// What the user does to transfers under way: pause, resume, cancel, and the queue going away.
#include "features/transfers/transfer_queue_fixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::answerDownloadsInFull;
using testing::TransferQueueFixture;

// While the call from before the pause is still open, the resumed transfer must not start a second
// one. If that call turns out to have finished the file, its answer completes the transfer, so a
// single download call is seen throughout.
TEST(TransferQueueTest, AResumedTransferWaitsForItsEarlierCallAndUsesItsResult)
{
    TransferQueueFixture f;
    // Faked engine calls now stay open until complete() or completeAll() answers them, which gives
    // the test time to pause and resume in between.
    f.engine->setManualCompletion(true);
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    ASSERT_EQ(f.engine->pendingCount(), 1);
    q.pause(t.id);
    EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")), QStringList{t.id});
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::paused);
    q.resume(t.id);
    // Lets waiting work run first, so that a second download call, if the queue were to start one,
    // would show in the count below.
    f.finishHandedOutWork();
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::connecting) << "waits for the earlier call";
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 1);
    // The earlier call had in fact finished the file.
    f.engine->complete(0);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    const auto done = f.find(t.id);
    EXPECT_EQ(done->status, TransferStatus::completed);
    EXPECT_TRUE(done->isResume);
    // Resuming keeps the id, so the transfer names itself as its original.
    EXPECT_EQ(done->originalTransferId, t.id);
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 1);
    EXPECT_EQ(QFileInfo(f.local("a")).size(), 100);
}

TEST(TransferQueueTest, CancelByWhereTheTransferIs)
{
    enum class Where
    {
        queued,
        retryWaiting,
        paused,
        running,
        finished,
        unknown
    };
    // `publishes` says whether the cancel must report an update and add to the history;
    // `stopsEngine` says whether it must tell the engine to stop. The running transfer alone needs
    // the latter: a paused one has already had its call stopped by the pause, and the others have
    // none under way.
    struct Case
    {
        const char* name;
        Where where;
        bool publishes;
        bool stopsEngine;
    };
    for (const Case c :
         {Case{"queued", Where::queued, true, false}, Case{"retry", Where::retryWaiting, true, false},
          Case{"paused", Where::paused, true, false}, Case{"running", Where::running, true, true},
          Case{"finished", Where::finished, false, false}, Case{"unknown", Where::unknown, false, false}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        f.engine->setManualCompletion(true);
        auto& q = f.make();
        // With a single slot, the blocker takes it and the transfer under test stays queued in the
        // first case.
        q.setMaxConcurrent(1);
        const TransferModel blocker = f.download(QStringLiteral("blocker"), 100);
        TransferModel t = f.download(QStringLiteral("a"), 100);
        const auto called = [&] { return f.engine->pendingCount() == 1; };
        switch (c.where) {
        case Where::queued:
            q.enqueue(blocker);
            q.enqueue(t);
            ASSERT_TRUE(f.until(called));
            break;
        case Where::retryWaiting:
            f.engine->failOnce(QStringLiteral("downloadFileTracked"),
                               bridge::ApiError("CONNECTION_FAILED", "x"));
            q.enqueue(t);
            ASSERT_TRUE(f.until(called));
            // Delivers the prepared failure. The retry count of 1 then shows that the transfer is
            // waiting for its next attempt.
            f.engine->complete(0);
            ASSERT_TRUE(f.until([&] { return f.find(t.id)->retryCount == 1; }));
            break;
        case Where::paused:
        case Where::running:
            q.enqueue(t);
            ASSERT_TRUE(f.until(called));
            if (c.where == Where::paused)
                q.pause(t.id);
            break;
        case Where::finished:
            answerDownloadsInFull(*f.engine);
            q.enqueue(t);
            ASSERT_TRUE(f.until(called));
            f.engine->complete(0);
            ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
            break;
        // The transfer was never enqueued, so the queue does not know its id.
        case Where::unknown:
            break;
        }
        // Delivers updates from the preparation first; otherwise they would be taken for results
        // of the cancel once the list is cleared.
        f.flushPosted();
        const int callsBefore = f.engine->callsOf("downloadFileTracked").size();
        const QList<TransferModel> historyBefore = q.historyTransfers();
        f.updates.clear();
        // Also forgets the stop request that a pause has sent, so the paused case can expect none
        // from the cancel.
        f.engine->clearCalls();
        q.cancel(t.id);
        // What the cancel changed is delivered on the next turn.
        f.flushPosted();
        QList<TransferModel> cancelled;
        for (const TransferModel& u : f.updates) {
            if (u.id == t.id)
                cancelled << u;
        }
        if (c.publishes) {
            ASSERT_EQ(cancelled.size(), 1);
            EXPECT_EQ(cancelled[0].status, TransferStatus::cancelled);
            // The history has its newest entry first.
            EXPECT_EQ(q.historyTransfers().first(), cancelled[0]);
            // Cancelling keeps the retry count: 1 after the failed attempt, 0 in the other cases.
            EXPECT_EQ(cancelled[0].retryCount, c.where == Where::retryWaiting ? 1 : 0);
        } else {
            EXPECT_TRUE(cancelled.isEmpty());
            EXPECT_EQ(q.historyTransfers(), historyBefore);
        }
        EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")),
                  c.stopsEngine ? QStringList{t.id} : QStringList{});
        // Nothing of it runs again, not even when its timers fall due.
        f.engine->completeAll();
        f.advance(30000);
        // A call started by a timer during the advance would be open now. Answering it lets the
        // queue become idle, and the check below would then find its id.
        f.engine->completeAll();
        ASSERT_TRUE(f.untilIdle());
        f.finishHandedOutWork();
        // The record of calls was cleared before the cancel, so this id could come only from a new
        // start.
        EXPECT_FALSE(f.engineTransferIds().contains(t.id));
        EXPECT_TRUE(f.backend->posted.filter("could not").isEmpty() || c.where == Where::retryWaiting);
        Q_UNUSED(callsBefore);
    }
}

// Three transfers run and 20 wait. Cancelling a running one frees its slot, and the queue must not
// fill it with a waiting transfer that the same cancelAll is about to end.
TEST(TransferQueueTest, CancelAllStartsNoEngineCallForWhatItCancels)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    QStringList ids;
    for (int i = 0; i < 23; ++i) {
        const TransferModel t = f.download(QStringLiteral("f%1").arg(i), 100);
        ids << t.id;
        q.enqueue(t);
    }
    ASSERT_TRUE(f.until([&] { return f.engine->callsOf("downloadFileTracked").size() == 3; }));
    ASSERT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    q.cancelAll();
    f.flushPosted();
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    // The engine is told to stop the three started transfers, in the order they were queued; the
    // 20 others never reached it.
    EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")), ids.mid(0, 3));
    // The cancelled calls end; their results, handed back through posted
    // events, are dropped.
    f.engine->completeAll();
    f.finishHandedOutWork();
    // Ending the three calls must not start another one either, so the count is taken again after
    // their results have been handled.
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    const QList<TransferModel> history = q.historyTransfers();
    ASSERT_EQ(history.size(), 23);
    for (const TransferModel& t : history)
        EXPECT_EQ(t.status, TransferStatus::cancelled);
    EXPECT_TRUE(q.activeTransfers().isEmpty());
    EXPECT_TRUE(q.queuedTransfers().isEmpty());
    EXPECT_TRUE(f.backend->posted.isEmpty());
}

TEST(TransferQueueTest, PauseAndResumeMoveTransfersAndKeepPartialProgress)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    q.setMaxConcurrent(1);
    const TransferModel a = f.download(QStringLiteral("a"), 1000);
    const TransferModel b = f.download(QStringLiteral("b"), 1000);
    const TransferModel c = f.download(QStringLiteral("c"), 1000);
    q.enqueue(a);
    q.enqueue(b);
    q.enqueue(c);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    q.pause(b.id); // queued: stays queued
    EXPECT_EQ(f.find(b.id)->status, TransferStatus::queued);
    // No progress has been reported for this call, so the 400 bytes found after the pause come
    // from the size of the partial file.
    TransferQueueFixture::writeFile(f.partial("a", a.id), 400);
    q.pause(a.id);
    EXPECT_EQ(f.find(a.id)->status, TransferStatus::paused);
    EXPECT_EQ(f.find(a.id)->transferredBytes, 400);
    // The engine call of a is still unanswered here. A paused transfer gives up its slot at once,
    // without waiting for its call to end, so b can start.
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().contains(b.id); }));
    EXPECT_EQ(f.idsOf(q.activeTransfers()), QStringList{b.id});
    q.pause(b.id);
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().contains(c.id); }));
    // c runs now; each resume goes to the front: b ahead of a.
    EXPECT_EQ(f.idsOf(q.activeTransfers()), QStringList{c.id});
    q.resume(a.id);
    q.resume(b.id);
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), (QStringList{b.id, a.id}));
    // a is still waiting for the slot held by c, so the resume marks are set when it is queued and
    // not when it starts.
    EXPECT_TRUE(f.find(a.id)->isResume);
    EXPECT_EQ(f.find(a.id)->originalTransferId, a.id);
}

// Three different numbers are in play: the last poll says 200, the stopped call reports 700
// acknowledged bytes, and the server's file has 900. The resume has to use 700.
TEST(TransferQueueTest, AnUploadPausedMidwayResumesFromWhatTheEngineReportsAcknowledged)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    // The engine answers a stopped upload with what the server acknowledged.
    f.engine->answerWith(QStringLiteral("uploadFileTracked"), [](const FakeEngineApi::Call& call) {
        // The first attempt starts at offset 0 and ends as cancelled, carrying the 700 bytes. An
        // attempt with an offset succeeds with the full 1000.
        if (call.args.value(QStringLiteral("resumeOffset")).toULongLong() == 0)
            return FakeEngineApi::Answer{
                {}, std::make_exception_ptr(bridge::ApiError("CANCELLED", "stopped", std::nullopt, 700))};
        return FakeEngineApi::Answer{quint64(1000), nullptr};
    });
    // More than was acknowledged, so a resume that simply trusted the size of the remote file
    // would start at 900 and fail the last checks.
    f.engine->answer(QStringLiteral("getRemoteFileSize"), std::optional<quint64>(900));
    bridge::TransferProgress progress{200, 1000};
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(progress), nullptr};
    });
    auto& q = f.make();
    TransferQueueFixture::writeFile(f.local("a"), 1000);
    const TransferModel t = f.upload(QStringLiteral("a"), 1000);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    // Moves the clock far enough for a progress poll, which brings in the 200.
    f.advance(250);
    EXPECT_EQ(f.find(t.id)->transferredBytes, 200) << "the last poll";
    q.pause(t.id);
    // Until the stopped call is answered, 200 is the best figure known; its error then raises the
    // transfer to 700, although it is already paused.
    f.engine->complete(0);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->transferredBytes == 700; }))
        << "what the server acknowledged when it stopped";
    q.resume(t.id);
    // The resume first asks the server what its temporary file holds.
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    f.engine->completeAll();
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    const auto calls = f.engine->callsOf("uploadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last().args.value("resumeOffset").toULongLong(), 700u);
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
}

// The order matters: the records are saved first and the transfers cancelled afterwards. Saved
// records thus say "transferring" and "paused" while memory says cancelled, so the unfinished
// transfers are not recorded as cancelled.
TEST(TransferQueueTest, DisposeSavesTheTransfersAsTheyStoodThenCancelsInMemory)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    const TransferModel a = f.download(QStringLiteral("a"), 100);
    const TransferModel b = f.download(QStringLiteral("b"), 1000);
    q.enqueue(a);
    q.enqueue(b);
    ASSERT_TRUE(f.until([&] { return f.find(a.id)->status == TransferStatus::transferring; }));
    // Gives b a partial file with a known size, so that its survival can be checked after dispose.
    TransferQueueFixture::writeFile(f.partial("b", b.id), 400);
    q.pause(b.id);
    ASSERT_TRUE(f.until([&] { return f.find(b.id)->status == TransferStatus::paused; }));
    q.dispose();
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2u);
    // The saved records are in the order of enqueueing: a first, then b.
    EXPECT_EQ((*saved)[0]["status"], "transferring");
    EXPECT_EQ((*saved)[1]["status"], "paused");
    EXPECT_EQ(f.find(a.id)->status, TransferStatus::cancelled);
    // Answers the calls that were still open when the queue was disposed of, because their endings
    // could otherwise remove partial files later.
    f.engine->completeAll();
    // The engine's answers are handed out, then the work the ended calls
    // started (a clean-up would delete on a worker).
    TransferQueueFixture::flushPosted();
    TransferQueueFixture::finishHandedOutWork();
    // The saved records still name their partial files: the in-memory
    // cancellations leave them, also once the engine calls have ended.
    EXPECT_TRUE(QFileInfo::exists(f.partial("a", a.id)));
    EXPECT_EQ(QFileInfo(f.partial("b", b.id)).size(), 400);
    // Gives a delayed save time to fall due; it would overwrite the saved states with the
    // cancelled ones.
    f.advance(5000);
    EXPECT_EQ((*f.saved())[0]["status"], "transferring") << "nothing is saved after dispose";
    // At least one stop is required; the exact number is left open.
    EXPECT_GE(f.keepAlive->stops, 1);
}

} // namespace
} // namespace quorvanth
