// Failed attempts: automatic retries, failures no retry can fix, and the texts shown for them.
#include "features/transfers/transfer_queue_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileInfo>

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::answerDownloadsInFull;
using ::testing::ElementsAre;
using testing::TransferQueueFixture;

// Makes the fake engine or the saved servers fail a download, then checks what the queue does with
// it: retry count, status, shown text, notification and partial file. The failure is arranged
// before enqueue, and until runs the event loop until the queue has dealt with the attempt. Delays
// between automatic retries run on the fixture's manual clock, so they pass when a test calls
// advance and not in real time. find returns a copy of the record, so the tests look it up again
// after each step. Tests that need the first failure to be final switch automatic retry off before
// enqueue.
TEST(TransferQueueTest, AFailingTransferIsRetriedAfterTwoFourAndSixSecondsThenFails)
{
    TransferQueueFixture f;
    int calls = 0;
    // Every attempt throws, with the call number in the message, from "broken 1" to "broken 4".
    // None of it reaches the user, because CONNECTION_FAILED has a fixed text of its own, checked
    // at the end.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [&](const FakeEngineApi::Call&) {
        ++calls;
        return FakeEngineApi::Answer{{},
                                     std::make_exception_ptr(bridge::ApiError(
                                         "CONNECTION_FAILED", QStringLiteral("broken %1").arg(calls)))};
    });
    auto& q = f.make();
    TransferModel t = f.download(QStringLiteral("a"), 100);
    t.maxRetries = 1; // carried only: the limit is the queue's setting
    q.enqueue(t);
    // Waits for the retry count rather than the engine call: the count rises once the queue has
    // handled the failure, so the retry delay is already running when the clock moves.
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->retryCount == 1; }));
    EXPECT_EQ(calls, 1);
    // The delay in seconds is twice the retry count: 2 goes with count 1, 4 with count 2 and 6
    // with count 3. That is why wait / 2 gives the expected count.
    for (const int wait : {2, 4, 6}) {
        SCOPED_TRACE(wait);
        const auto waitingCopy = f.find(t.id);
        ASSERT_TRUE(waitingCopy);
        EXPECT_EQ(waitingCopy->status, TransferStatus::queued);
        EXPECT_EQ(waitingCopy->retryCount, wait / 2);
        // A transfer waiting for its retry carries no error; the text comes with the failed
        // status.
        EXPECT_FALSE(waitingCopy->errorMessage);
        const int before = calls;
        // Stops one millisecond short of the delay, at 1999 for the first round, so that a retry
        // coming too early shows; the next millisecond makes it due.
        f.advance(wait * 1000 - 1);
        EXPECT_EQ(calls, before);
        f.advance(1);
        // The retry fails in turn: it waits again, or fails for good after the third.
        ASSERT_TRUE(f.until([&] {
            const auto now = f.find(t.id);
            return now->status == TransferStatus::failed ||
                   (now->status == TransferStatus::queued && now->retryCount == wait / 2 + 1);
        }));
        EXPECT_EQ(calls, before + 1);
    }
    const auto failed = f.find(t.id);
    EXPECT_EQ(failed->status, TransferStatus::failed);
    EXPECT_EQ(failed->errorMessage, QStringLiteral("The connection to the server was lost."));
    // One first attempt plus three retries.
    EXPECT_EQ(calls, 4);
    // One notice for the whole run: the three failures that led to a retry posted nothing.
    EXPECT_THAT(f.backend->posted, ElementsAre("Transfer failed|a could not be transferred"));
    // A minute is well past the longest delay, so a retry timer still running after the final
    // failure would show as a fifth call.
    f.advance(60000);
    EXPECT_EQ(calls, 4);
}

TEST(TransferQueueTest, FailuresThatRetryingCannotFixFailAtOnceWithAPlainText)
{
    struct Case
    {
        const char* name;
        // Runs after make and before enqueue, so a case can change the queue's settings, the
        // engine's answers or the saved servers.
        std::function<void(TransferQueueFixture&, TransferQueueService&)> arrange;
        QString error;
        // Compared only when the engine was called; a case that ends before that leaves it
        // unchecked.
        bool keepsPartial;
    };
    // Host and port match what the fixture saves for s1: "h-" plus the id, and 22.
    const QString details =
        QStringLiteral(R"({"host":"h-s1","port":22,"fingerprint":"f","keyType":"ssh-ed25519"})");
    // Builds the arrange step for an engine error that comes after 40 bytes were written. The
    // inner lambdas outlive this call and keep bare pointers, so code and message must be string
    // literals or live as long.
    const auto failWith = [](const char* code, const char* message) {
        return [code, message](TransferQueueFixture& f, TransferQueueService&) {
            f.engine->answerWith(QStringLiteral("downloadFileTracked"), [code, message](
                                                                            const FakeEngineApi::Call& call) {
                // The engine wrote part of the file before it failed.
                TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(), 40);
                return FakeEngineApi::Answer{{},
                                             std::make_exception_ptr(bridge::ApiError(
                                                 code, QString::fromUtf8(message), std::nullopt, 40))};
            });
        };
    };
    const std::vector<Case> cases{
        {"trust challenge",
         [&](TransferQueueFixture& f, TransferQueueService&) {
             f.engine->fail(QStringLiteral("downloadFileTracked"),
                            bridge::ApiError("HOST_KEY_UNKNOWN", "unknown", details));
         },
         // It never wrote: no empty partial file stays.
         QStringLiteral("The server's identity is not confirmed. Open the server to check it, then retry."),
         false},
        {"automatic retry off",
         [](TransferQueueFixture& f, TransferQueueService& q) {
             // With automatic retry on, this same error code would put the transfer back in the
             // queue, as the first test shows.
             q.setAutoRetry(false);
             f.engine->fail(QStringLiteral("downloadFileTracked"),
                            bridge::ApiError("CONNECTION_FAILED", "reset"));
         },
         QStringLiteral("The connection to the server was lost."), false},
        {"server gone",
         [](TransferQueueFixture& f, TransferQueueService&) {
             // The coroutine works through references to these locals, so the loop must not be
             // left before done is set. It also makes sure the server is gone before the transfer
             // is enqueued.
             bool done = false;
             auto run = [&]() -> QCoro::Task<void> {
                 co_await f.servers->deleteServer(QStringLiteral("s1"));
                 done = true;
             };
             run();
             while (!done)
                 QCoreApplication::processEvents();
         },
         QStringLiteral("The server is no longer in your list."), true},
        {"disk full", failWith("DISK_FULL", "Write /x: No space left on device"),
         QStringLiteral("There is not enough free space to store the file."), false},
        {"permission denied", failWith("PERMISSION_DENIED", "Open /remote/a: Permission denied"),
         QStringLiteral("Permission denied: you may not read or write this file or folder."), true},
        {"not found", failWith("NOT_FOUND", "Remote file not found: /remote/a"),
         QStringLiteral("The file no longer exists."), true},
        {"changed while read", failWith("TRUNCATED", "Download /remote/a: 40 of 100 bytes arrived"),
         QStringLiteral(
             "The file changed on the server during the transfer. Retry to transfer it as it is now."),
         false},
        {"any other failure", failWith("REMOTE_ERROR", "Open /remote/a: Failure"),
         QStringLiteral("The transfer failed: Open /remote/a: Failure"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so call counts, notices and partial files start from nothing.
        TransferQueueFixture f;
        auto& q = f.make();
        c.arrange(f, q);
        const TransferModel t = f.download(QStringLiteral("a"), 100);
        q.enqueue(t);
        ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::failed; }));
        const auto result = f.find(t.id);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, TransferStatus::failed);
        EXPECT_EQ(result->errorMessage, c.error);
        EXPECT_EQ(result->retryCount, 0);
        // At most one call rather than exactly one, since a transfer whose server is gone can fail
        // before the engine is asked.
        EXPECT_LE(f.engine->callsOf("downloadFileTracked").size(), 1) << "tried once";
        EXPECT_THAT(f.backend->posted, ElementsAre("Transfer failed|a could not be transferred"));
        EXPECT_FALSE(QFile::exists(f.local("a"))) << "no final file for a failed download";
        const bool partialLeft = QFile::exists(f.partial("a", t.id));
        if (!f.engine->callsOf("downloadFileTracked").isEmpty()) {
            EXPECT_EQ(partialLeft, c.keepsPartial);
        }
        // Holds for every case: the record names a partial path exactly when that file is on disk,
        // so a later retry or cleanup can rely on it.
        EXPECT_EQ(result->partialPath.has_value(), partialLeft);
    }
}

TEST(TransferQueueTest, TheQueueTellsTheFailureInTheInterfaceLanguage)
{
    TransferQueueFixture f;
    auto& q = f.make();
    q.setLocale(QStringLiteral("fr"));
    // Makes the first failure final, so the text can be read without moving the clock.
    q.setAutoRetry(false);
    f.engine->fail(QStringLiteral("downloadFileTracked"), bridge::ApiError("TIMEOUT", "Read timed out"));
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::failed; }));
    EXPECT_EQ(f.find(t.id)->errorMessage, QStringLiteral("Le serveur n’a pas répondu à temps."));
}

TEST(TransferQueueTest, AnUnreadableServerListIsRetriedNotTakenForAMissingServer)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    auto& serversBox = f.boxes->box(QLatin1String(ServersBox::name));
    // Taken before the list is overwritten, since it is put back later to let the retry succeed.
    const auto goodList = serversBox.get(QStringLiteral("servers_list"));
    // JSON cut off in the middle cannot be parsed. A list that reads well but lacks s1 ends
    // differently: the transfer fails at once, as in the "server gone" case above.
    serversBox.putString(QStringLiteral("servers_list"), QStringLiteral("[{\"broken\":"));
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->retryCount == 1; }));
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::queued);
    EXPECT_EQ(f.find(t.id)->retryCount, 1);
    // Must come before the clock moves: the retry falls due at 2000 ms and needs a readable list
    // by then.
    serversBox.put(QStringLiteral("servers_list"), *goodList);
    f.advance(2000);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
}

TEST(TransferQueueTest, RetryContinuesWhatTheFailedAttemptsLeftUnderTheSameId)
{
    TransferQueueFixture f;
    // The first attempt writes 40 bytes and loses its connection.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        const QString part = call.args.value(QStringLiteral("localPath")).toString();
        // The offset tells the attempts apart: 0 is a fresh start and fails, anything else is a
        // resumed download and succeeds.
        if (call.args.value(QStringLiteral("resumeOffset")).toULongLong() == 0) {
            TransferQueueFixture::writeFile(part, 40);
            return FakeEngineApi::Answer{
                {},
                std::make_exception_ptr(bridge::ApiError("CONNECTION_FAILED", "reset", std::nullopt, 40))};
        }
        // writeFile truncates, so the resumed attempt writes all 100 bytes rather than adding 60,
        // and the answer is the full size too.
        TransferQueueFixture::writeFile(part, 100);
        return FakeEngineApi::Answer{quint64(100), nullptr};
    });
    auto& q = f.make();
    q.setAutoRetry(false);
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::failed; }));
    ASSERT_EQ(f.find(t.id)->status, TransferStatus::failed);
    // The progress of the failed attempt stays on the record; the retry is expected to resume from
    // the same 40.
    EXPECT_EQ(f.find(t.id)->transferredBytes, 40);
    q.retry(t.id);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
    const auto calls = f.engine->callsOf("downloadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last().args.value("resumeOffset").toULongLong(), 40u);
    // The partial file's name contains the transfer id, so keeping the id is what lets the second
    // attempt find the first one's bytes.
    EXPECT_EQ(calls.last().args.value("localPath"), calls.first().args.value("localPath"));
    // The failed record is replaced, not joined by a second one.
    EXPECT_EQ(q.historyTransfers().size(), 1);
    EXPECT_EQ(QFileInfo(f.local("a")).size(), 100);
}

} // namespace
} // namespace quorvanth
