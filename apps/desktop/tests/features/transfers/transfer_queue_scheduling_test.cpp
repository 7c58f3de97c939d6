// Slots, order, priorities and what the queue publishes while transfers run.
#include "features/transfers/transfer_queue_fixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::answerDownloadsInFull;
using testing::TransferQueueFixture;

// With manual completion a download stays open in the fake engine until the test calls complete(),
// so a slot frees only on demand. No limit is set here, so the counts below rest on the queue's
// default of three.
TEST(TransferQueueTest, StartsAtMostMaxConcurrentAndTheNextWhenASlotFrees)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        const TransferModel t = f.download(QStringLiteral("f%1").arg(i), 100);
        ids << t.id;
        q.enqueue(t);
    }
    // Starts happen as the event loop turns, so the test waits for the third engine call before it
    // reads the lists. The five ids then split at index 3: ids 0 to 2 run, ids 3 and 4 wait.
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().size() == 3; }));
    EXPECT_EQ(f.idsOf(q.activeTransfers()), ids.mid(0, 3));
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), ids.mid(3));
    EXPECT_EQ(f.engineTransferIds(), ids.mid(0, 3));
    for (const TransferModel& t : q.activeTransfers())
        EXPECT_EQ(t.status, TransferStatus::transferring);

    // The index counts the calls still pending, so 1 ends the second download while its neighbours
    // keep running. Its slot goes to ids[3], the first one waiting, which makes four engine calls
    // in all.
    f.engine->complete(1);
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().size() == 4; }));
    EXPECT_EQ(q.historyTransfers().first().id, ids[1]);
    EXPECT_EQ(q.historyTransfers().first().status, TransferStatus::completed);
    EXPECT_EQ(f.engineTransferIds(), (QStringList{ids[0], ids[1], ids[2], ids[3]}));
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), QStringList{ids[4]});
    // Every call, the cached ones too, carries the server's connection data.
    for (const auto& call : f.engine->callsOf("downloadFileTracked")) {
        EXPECT_EQ(call.args.value("host").toString(), QStringLiteral("h-s1"));
        EXPECT_EQ(call.args.value("protocol").toString(), QStringLiteral("sftp"));
        EXPECT_EQ(call.args.value("password").toString(), QStringLiteral("pw-s1"));
    }
}

TEST(TransferQueueTest, AFullQueueKeepsItsOrderAndStartsHigherPriorityFirst)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    // The limit has to drop to one before the first enqueue. With more slots the first of the
    // numbered transfers would start at once and be missing from the waiting list compared below.
    q.setMaxConcurrent(1);
    const TransferModel running = f.download(QStringLiteral("running"), 100);
    q.enqueue(running);
    QStringList order;
    for (int i = 0; i < 40; ++i) {
        const TransferModel t = f.download(QStringLiteral("n%1").arg(i), 100);
        order << t.id;
        q.enqueue(t);
    }
    TransferModel high = f.download(QStringLiteral("high"), 100);
    high.priority = TransferPriority::high;
    TransferModel low = f.download(QStringLiteral("low"), 100);
    low.priority = TransferPriority::low;
    // Low goes in before high, so arrival order alone would give the wrong list. Priority must
    // lift high above the 40 normal transfers that came earlier and keep low behind them.
    q.enqueue(low);
    q.enqueue(high);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    const QStringList expected = QStringList{high.id} + order + QStringList{low.id};
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), expected);
    // Run them one by one: they start exactly in that order.
    for (int i = 0; i < 42; ++i) {
        // With one slot a single call is pending, so index 0 is the running one. Before pass i
        // there have been i + 1 engine calls, and the freed slot adds one: pass 0 waits for 2,
        // pass 41 for 43, which is the running transfer plus the 42 queued.
        f.engine->complete(0);
        ASSERT_TRUE(f.until([&] { return f.engineTransferIds().size() == i + 2; }));
    }
    EXPECT_EQ(f.engineTransferIds(), QStringList{running.id} + expected);
}

TEST(TransferQueueTest, SettersClampTheirValues)
{
    TransferQueueFixture f;
    auto& q = f.make();
    struct Case
    {
        int given, concurrent, retries;
    };
    // Both settings stop at 10, but their lower ends differ: at least one slot must remain or
    // nothing could start, while zero retries is a valid choice. So 0 gives 1 slot and 0 retries,
    // and 25 gives 10 of each.
    for (const Case c : {Case{0, 1, 0}, Case{-1, 1, 0}, Case{25, 10, 10}, Case{11, 10, 10}, Case{4, 4, 4}}) {
        SCOPED_TRACE(c.given);
        q.setMaxConcurrent(c.given);
        q.setMaxRetryAttempts(c.given);
        EXPECT_EQ(q.maxConcurrent(), c.concurrent);
        EXPECT_EQ(q.maxRetryAttempts(), c.retries);
    }
}

TEST(TransferQueueTest, ProgressIsPublishedOnlyWhenTheByteCountMoves)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    bridge::TransferProgress progress{10, 500};
    // The lambda holds progress by reference, so changing the variable later in the test changes
    // what the next poll reads. The variable must outlive the queue's polling.
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(progress), nullptr};
    });
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 0);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    // The updates for queueing, connecting and starting may still be waiting for delivery. They
    // are flushed out before the list is cleared, so that what follows counts polls alone.
    f.flushPosted();
    f.updates.clear();
    f.advance(250);
    ASSERT_EQ(f.updates.size(), 1);
    EXPECT_EQ(f.updates[0].transferredBytes, 10);
    EXPECT_EQ(f.updates[0].totalBytes, 500) << "an unknown total is taken from the engine";
    // The poll came 250 ms after the start and found 10 bytes: 10 / 0.25 s = 40 bytes per second.
    EXPECT_EQ(f.updates[0].speedBytesPerSecond, 40);
    // This poll reads 10 bytes again, so it publishes nothing and the count stays at one. Only the
    // move to 60 bytes below brings a second update.
    f.advance(250);
    EXPECT_EQ(f.updates.size(), 1);
    progress.bytesTransferred = 60;
    f.advance(250);
    ASSERT_EQ(f.updates.size(), 2);
    EXPECT_EQ(f.updates[1].transferredBytes, 60);
}

TEST(TransferQueueTest, AnAttemptDoesNoWorkBeforeTheEventLoopTurns)
{
    TransferQueueFixture f;
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    // enqueue() marks the transfer as connecting before it returns, while the work of the attempt
    // waits for the event loop. That gap lets cancel() come in ahead of the first engine call.
    EXPECT_EQ(q.activeTransfers().first().status, TransferStatus::connecting) << "the slot is taken at once";
    q.cancel(t.id);
    // The attempt's first turn is handed out: it finds itself cancelled.
    f.finishHandedOutWork();
    // This looks at calls of every kind, so a cancelTransfer would fail it too: the engine never
    // heard of the transfer and has nothing to stop.
    EXPECT_TRUE(f.engine->calls().isEmpty());
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::cancelled);
}

TEST(TransferQueueTest, UpdatesAreCoalescedToOneDeliveryPerTurnInOrder)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    for (int i = 0; i < 1000; ++i)
        q.enqueue(f.download(QStringLiteral("f%1").arg(i), 1));
    EXPECT_EQ(f.deliveries, 0) << "listeners hear of changes later";
    QCoreApplication::processEvents();
    EXPECT_EQ(f.deliveries, 1);
    // 1000 queued + 3 connecting, in publication order.
    ASSERT_EQ(f.updates.size(), 1003);
    // The first enqueue finds a free slot, so the first two updates both belong to f0: queued,
    // then connecting. Both states arrive, which shows that coalescing joins deliveries and does
    // not drop steps in between.
    EXPECT_EQ(f.updates[0].status, TransferStatus::queued);
    EXPECT_EQ(f.updates[1].status, TransferStatus::connecting);
}

TEST(TransferQueueTest, AGrowingFileCompletesWithItsSizeAtOpen)
{
    // The listing said 100; when the download opened the file it held 150,
    // and the engine read exactly that much.
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{
            std::optional<bridge::TransferProgress>(bridge::TransferProgress{50, 150}), nullptr};
    });
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(), 150);
        return FakeEngineApi::Answer{quint64(150), nullptr};
    });
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("log.txt"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    f.advance(250);
    EXPECT_EQ(f.find(t.id)->totalBytes, 150) << "the size the engine opened replaces the listing's";
    f.engine->complete(0);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    const auto done = f.find(t.id);
    EXPECT_EQ(done->status, TransferStatus::completed);
    EXPECT_EQ(done->totalBytes, 150);
    // The percentage is taken against the adopted total: 150 of 150 bytes, not 150 of the 100 that
    // the listing gave.
    EXPECT_EQ(done->progressPercent(), 100);
    EXPECT_EQ(QFileInfo(f.local("log.txt")).size(), 150);
}

TEST(TransferQueueTest, NotificationsFollowTheSettingsAndLanguage)
{
    struct Case
    {
        const char* name;
        bool show;
        std::optional<QString> locale;
        QStringList expected;
    };
    // The French row leaves its expected list empty because it is checked by other means below.
    // German has no text of its own here and must produce the exact English one.
    for (const Case& c : {Case{"off", false, std::nullopt, {}},
                          Case{"german falls back to English",
                               true,
                               QStringLiteral("de"),
                               {QStringLiteral("Transfer complete|a has been transferred")}},
                          Case{"french", true, QStringLiteral("fr"), {}}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        answerDownloadsInFull(*f.engine);
        auto& q = f.make();
        q.setShowNotifications(c.show);
        q.setLocale(c.locale);
        const TransferModel t = f.download(QStringLiteral("a"), 100);
        q.enqueue(t);
        // The notification goes out as the transfer completes.
        ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
        // An empty optional compares unequal to any string, so the row without a locale takes the
        // other branch. French is checked loosely: one notification, not the English title, with
        // the file name in it.
        if (c.locale == QStringLiteral("fr")) {
            ASSERT_EQ(f.backend->posted.size(), 1);
            EXPECT_FALSE(f.backend->posted[0].startsWith(QStringLiteral("Transfer complete")));
            EXPECT_TRUE(f.backend->posted[0].contains(QStringLiteral("a ")));
        } else {
            EXPECT_EQ(f.backend->posted, c.expected);
        }
    }
}

TEST(TransferQueueTest, KeepAliveRunsWhileTransfersRunOrWait)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    q.setMaxConcurrent(1);
    const TransferModel a = f.download(QStringLiteral("a"), 100);
    const TransferModel b = f.download(QStringLiteral("b"), 100);
    q.enqueue(a);
    q.enqueue(b);
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    EXPECT_EQ(f.keepAlive->starts, 1);
    EXPECT_EQ(f.keepAlive->lastBody, QStringLiteral("Transferring files…"));
    q.pause(a.id);
    // Pausing a frees the only slot and b takes it. The keep-alive must span that handover, so no
    // stop may be seen between the two transfers.
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().contains(b.id); }));
    EXPECT_EQ(f.keepAlive->stops, 0);
    q.pause(b.id);
    f.flushPosted();
    EXPECT_EQ(f.keepAlive->stops, 1) << "paused transfers do not keep the machine awake";
    // Still one start after both transfers ran: the keep-alive was held throughout and not
    // restarted for b.
    EXPECT_EQ(f.keepAlive->starts, 1);
}

} // namespace
} // namespace quorvanth
