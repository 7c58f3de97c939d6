// The history of finished transfers and what leaves with its records.
#include "features/transfers/transfer_queue_fixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include "features/transfers/services/transfer_files.h"

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::answerDownloadsInFull;
using testing::TransferQueueFixture;

// Fills, reorders and empties the queue's history, and checks that files left by failed transfers
// go when their records do. Transfers run through the fixture's fake engine, and a record enters
// the history when its transfer ends, so the tests wait for the queue to drain before they look. A
// record can leave by hand, by clearing one server or everything, or by being pushed out at the
// limit of 500. A failed download leaves a partial file on disk and a failed upload a temporary
// file on the server, which takes an engine call to delete.
TEST(TransferQueueTest, HistoryHoldsFiveHundredAndReplacesRecordsOfTheSameId)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    q.setMaxConcurrent(10);
    q.setShowNotifications(false);
    QStringList ids;
    // One more than the limit, so exactly one record must go: the first enqueued. Odd numbers
    // belong to s1 and even ones to s2, which gives the clearing by server below something to
    // keep.
    for (int i = 0; i < 501; ++i) {
        const TransferModel t = f.download(QStringLiteral("f%1").arg(i), 100, i % 2 ? "s1" : "s2");
        ids << t.id;
        q.enqueue(t);
    }
    ASSERT_TRUE(f.untilAllEnd());
    EXPECT_EQ(q.historyTransfers().size(), 500);
    EXPECT_FALSE(f.find(ids[0]));
    EXPECT_TRUE(f.backend->posted.isEmpty());
    // A transfer enqueued again comes back to the front under its id, once.
    q.cancel(ids[300]);
    // The record is still found after cancel, so cancelling a finished transfer does not remove
    // it; the copy keeps its id.
    q.enqueue(f.find(ids[300])->copyWith({}));
    ASSERT_TRUE(f.untilIdle());
    EXPECT_EQ(q.historyTransfers().first().id, ids[300]);
    EXPECT_EQ(f.idsOf(q.historyTransfers()).count(ids[300]), 1);

    // Drops the updates of the transfers so far, so that what is counted below comes from the
    // removals alone.
    f.updates.clear();
    q.clearHistory(QStringLiteral("s1"));
    for (const TransferModel& t : q.historyTransfers())
        EXPECT_EQ(t.serverId, QStringLiteral("s2"));
    // first() needs a non-empty list; the s2 records are still there, ids[300] among them.
    q.removeFromHistory(q.historyTransfers().first().id);
    q.clearHistory();
    // Updates are delivered through posted events, so without this the check for none could pass
    // before one arrived.
    f.flushPosted();
    EXPECT_TRUE(q.historyTransfers().isEmpty());
    EXPECT_TRUE(f.updates.isEmpty()) << "clearing publishes nothing";
}

TEST(TransferQueueTest, AFailedTransferKeepsWhatItLeftUntilItsRecordLeavesTheHistory)
{
    enum class Leave
    {
        byHand,
        clearingItsServer,
        pushedOutByTheLimit
    };
    for (const Leave leave : {Leave::byHand, Leave::clearingItsServer, Leave::pushedOutByTheLimit}) {
        SCOPED_TRACE(int(leave));
        TransferQueueFixture f;
        // Both fail for good after part of the file; later downloads succeed.
        f.engine->failOnce(QStringLiteral("uploadFileTracked"),
                           bridge::ApiError("PERMISSION_DENIED", "denied", std::nullopt, 40));
        int downloads = 0;
        f.engine->answerWith(
            QStringLiteral("downloadFileTracked"), [&downloads](const FakeEngineApi::Call& call) {
                const QString part = call.args.value(QStringLiteral("localPath")).toString();
                // Counts calls across the whole fixture: the first download fails after 40 bytes,
                // and those used later to fill the history succeed.
                if (downloads++ == 0) {
                    TransferQueueFixture::writeFile(part, 40);
                    return FakeEngineApi::Answer{{},
                                                 std::make_exception_ptr(bridge::ApiError(
                                                     "PERMISSION_DENIED", "denied", std::nullopt, 40))};
                }
                TransferQueueFixture::writeFile(part, 100);
                return FakeEngineApi::Answer{quint64(100), nullptr};
            });
        auto& q = f.make();
        q.setShowNotifications(false);
        q.setMaxConcurrent(10);
        TransferQueueFixture::writeFile(f.local("up.bin"), 100);
        const TransferModel down = f.download(QStringLiteral("a.bin"), 100);
        const TransferModel up = f.upload(QStringLiteral("up.bin"), 100);
        q.enqueue(down);
        ASSERT_TRUE(f.untilIdle());
        q.enqueue(up);
        ASSERT_TRUE(f.untilIdle());
        ASSERT_EQ(f.find(down.id)->status, TransferStatus::failed);
        ASSERT_EQ(f.find(up.id)->status, TransferStatus::failed);
        // Copied while the record exists, because the path is still needed after the record is
        // gone.
        const auto partial = f.find(down.id)->partialPath;
        ASSERT_TRUE(partial);
        // Kept for a retry while the records stay.
        EXPECT_TRUE(QFile::exists(*partial));
        EXPECT_TRUE(f.engine->callsOf("deleteFile").isEmpty());

        switch (leave) {
        case Leave::byHand:
            q.removeFromHistory(down.id);
            q.removeFromHistory(up.id);
            break;
        case Leave::clearingItsServer:
            // Both transfers use the fixture's default server, s1, so one call removes both
            // records.
            q.clearHistory(QStringLiteral("s1"));
            break;
        case Leave::pushedOutByTheLimit:
            // As many new records as the history holds push out both older ones. They belong to s2
            // and succeed, so they leave nothing of their own to clean up.
            for (int i = 0; i < TransferQueueService::kHistoryLimit; ++i)
                q.enqueue(f.download(QStringLiteral("f%1").arg(i), 100, QStringLiteral("s2")));
            ASSERT_TRUE(f.untilAllEnd());
            break;
        }
        // The upload's temporary file on the server goes with an engine call.
        ASSERT_TRUE(f.until([&] { return !f.engine->callsOf("deleteFile").isEmpty(); }));
        // Lets work handed to the thread pool end before the disk is checked.
        f.finishHandedOutWork();
        EXPECT_FALSE(f.find(down.id));
        EXPECT_FALSE(QFile::exists(*partial)) << "the partial file goes with its record";
        QStringList deleted;
        for (const auto& call : f.engine->callsOf("deleteFile"))
            deleted << call.args.value(QStringLiteral("path")).toString();
        // Comparing the whole list also shows that the failed download asks for no deletion on the
        // server.
        EXPECT_EQ(deleted, QStringList{TransferFiles::remotePartPath(up.remotePath, up.id)})
            << "and the upload's temporary file on the server";
        EXPECT_TRUE(QDir(f.localDir()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    }
}

} // namespace
} // namespace quorvanth
