/*
 * Runs the transfer queue against a scripted engine and a clock the test moves, then checks what
 * is left behind: records, files on disk, engine calls, notifications and saved state. A typical
 * test sets the engine's answers, builds the queue with make(), enqueues, and calls drain() to let
 * posted work finish; advance() then makes polls and retry delays fall due. With manual completion
 * an engine call stays open until the test ends it, which is how a pause or cancel is placed in
 * the middle of a transfer. Much of it turns on the partial file, which is tied to one transfer's
 * id and carries progress from one attempt to the next.
 */
#include "features/transfers/transfer_queue_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

#include "features/transfers/services/transfer_files.h"

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::TransferQueueFixture;
using ::testing::ElementsAre;

// Downloads answer with `total` after writing it to the partial file, as the
// engine would.
void answerDownloadsInFull(FakeEngineApi& engine)
{
    engine.answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        const quint64 offset = call.args.value(QStringLiteral("resumeOffset")).toULongLong();
        Q_UNUSED(offset);
        const QString part = call.args.value(QStringLiteral("localPath")).toString();
        const QString name = QFileInfo(part).fileName();
        // The declared sizes have to fit this rule for a download to end as complete: a name
        // starting with "big" gets 1000 bytes, another gets 100, which is the size the tests below
        // pass for their files.
        const qint64 size = name.startsWith(QStringLiteral("big")) ? 1000 : 100;
        // The file is written before the answer is given, and the answer is the same number, so
        // the byte count the queue receives agrees with what it finds on disk.
        TransferQueueFixture::writeFile(part, size);
        return FakeEngineApi::Answer{quint64(size), nullptr};
    });
}

TEST(TransferQueueTest, StartsAtMostMaxConcurrentAndTheNextWhenASlotFrees)
{
    // Nothing sets a limit, so three running transfers is the queue's default. Manual completion
    // keeps those three open and the other two waiting while the lists are compared.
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
    f.drain();
    EXPECT_EQ(f.idsOf(q.activeTransfers()), ids.mid(0, 3));
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), ids.mid(3));
    EXPECT_EQ(f.engineTransferIds(), ids.mid(0, 3));
    for (const TransferModel& t : q.activeTransfers())
        EXPECT_EQ(t.status, TransferStatus::transferring);

    // Ending the middle call of three shows that slots are not tied to start order: ids[1] moves
    // to the history, ids[0] and ids[2] go on, and ids[3] is the one added to the engine's calls.
    f.engine->complete(1);
    f.drain();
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
    // Set before anything is enqueued, so that the first transfer blocks the single slot and the
    // 42 that follow all have to wait where their order can be read.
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
    // The two special transfers come last and in reverse of their rank. Expected is high, then the
    // 40 normal ones in arrival order, then low, so the queue must sort by priority first and
    // arrival second.
    q.enqueue(low);
    q.enqueue(high);
    f.drain();
    const QStringList expected = QStringList{high.id} + order + QStringList{low.id};
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), expected);
    // Run them one by one: they start exactly in that order.
    for (int i = 0; i < 42; ++i) {
        f.engine->complete(0);
        f.drain();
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
    // The same input goes to both setters to show their different floors: -1 becomes 1 slot but 0
    // retries. Above the range both end at 10, with 11 as the first value that is cut, and 4
    // passes unchanged.
    for (const Case c : {Case{0, 1, 0}, Case{-1, 1, 0}, Case{25, 10, 10}, Case{11, 10, 10}, Case{4, 4, 4}}) {
        SCOPED_TRACE(c.given);
        q.setMaxConcurrent(c.given);
        q.setMaxRetryAttempts(c.given);
        EXPECT_EQ(q.maxConcurrent(), c.concurrent);
        EXPECT_EQ(q.maxRetryAttempts(), c.retries);
    }
}

TEST(TransferQueueTest, AFailingTransferIsRetriedAfterTwoFourAndSixSecondsThenFails)
{
    TransferQueueFixture f;
    int calls = 0;
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [&](const FakeEngineApi::Call&) {
        ++calls;
        // The engine's text differs on each attempt ("broken 1", "broken 2"), yet the record must
        // end with the plain sentence checked below, which carries none of it.
        return FakeEngineApi::Answer{
            {}, std::make_exception_ptr(bridge::ApiError("CONNECTION_FAILED", QStringLiteral("broken %1").arg(calls)))};
    });
    auto& q = f.make();
    TransferModel t = f.download(QStringLiteral("a"), 100);
    t.maxRetries = 1; // carried only: the limit is the queue's setting
    q.enqueue(t);
    f.drain();
    EXPECT_EQ(calls, 1);
    // The delay is two seconds times the number of the retry, so wait / 2 gives the expected
    // count: 2 s for the first, 4 s for the second, 6 s for the third.
    for (const int wait : {2, 4, 6}) {
        SCOPED_TRACE(wait);
        const auto waitingCopy = f.find(t.id);
        ASSERT_TRUE(waitingCopy);
        EXPECT_EQ(waitingCopy->status, TransferStatus::queued);
        EXPECT_EQ(waitingCopy->retryCount, wait / 2);
        // While a retry is still due the record shows no error; the text is set only once the
        // transfer has failed for good.
        EXPECT_FALSE(waitingCopy->errorMessage);
        const int before = calls;
        // Stopping one millisecond short and then adding it pins the delay from both sides: at
        // 1999 ms there is no new call, at 2000 ms there is exactly one.
        f.advance(wait * 1000 - 1);
        EXPECT_EQ(calls, before);
        f.advance(1);
        EXPECT_EQ(calls, before + 1);
    }
    const auto failed = f.find(t.id);
    EXPECT_EQ(failed->status, TransferStatus::failed);
    EXPECT_EQ(failed->errorMessage, QStringLiteral("The connection to the server was lost."));
    // One first attempt and three retries make four calls. The record asked for a single retry, so
    // the count also shows that its own limit had no say.
    EXPECT_EQ(calls, 4);
    // Four attempts failed but one notification was posted, since an attempt that will be retried
    // is not reported.
    EXPECT_THAT(f.backend->posted, ElementsAre("Transfer failed|a could not be transferred"));
    f.advance(60000);
    EXPECT_EQ(calls, 4);
}

TEST(TransferQueueTest, FailuresThatRetryingCannotFixFailAtOnceWithAPlainText)
{
    struct Case
    {
        const char* name;
        // Runs after the queue is built and before the transfer is enqueued, so a case may script
        // the engine, change a setting or alter the server list.
        std::function<void(TransferQueueFixture&, TransferQueueService&)> arrange;
        QString error;
        bool keepsPartial;
    };
    const QString details = QStringLiteral(R"({"host":"h-s1","port":22,"fingerprint":"f","keyType":"ssh-ed25519"})");
    const auto failWith = [](const char* code, const char* message) {
        // Both lambdas take code and message by value, because they run after failWith has
        // returned and its parameters are gone. The pointers themselves stay valid, since the
        // callers pass string literals.
        return [code, message](TransferQueueFixture& f, TransferQueueService&) {
            f.engine->answerWith(QStringLiteral("downloadFileTracked"), [code, message](const FakeEngineApi::Call& call) {
                // The engine wrote part of the file before it failed.
                TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(), 40);
                return FakeEngineApi::Answer{
                    {}, std::make_exception_ptr(bridge::ApiError(code, QString::fromUtf8(message), std::nullopt, 40))};
            });
        };
    };
    // The partial file's fate depends on the error. A full disk and a file that changed while it
    // was read discard the 40 bytes; continuing a changed file would join two versions. A denied
    // permission, a missing file and an unnamed failure keep them for a later retry.
    const std::vector<Case> cases{
        {"trust challenge",
         [&](TransferQueueFixture& f, TransferQueueService&) {
             f.engine->fail(QStringLiteral("downloadFileTracked"), bridge::ApiError("HOST_KEY_UNKNOWN", "unknown", details));
         },
         // It never wrote: no empty partial file stays.
         QStringLiteral("The server's identity is not confirmed. Open the server to check it, then retry."),
         false},
        {"automatic retry off",
         [](TransferQueueFixture& f, TransferQueueService& q) {
             // CONNECTION_FAILED is otherwise retried, so this row shows that the setting alone
             // turns it into a final failure on the first attempt.
             q.setAutoRetry(false);
             f.engine->fail(QStringLiteral("downloadFileTracked"), bridge::ApiError("CONNECTION_FAILED", "reset"));
         },
         QStringLiteral("The connection to the server was lost."), false},
        {"server gone",
         [](TransferQueueFixture& f, TransferQueueService&) {
             bool done = false;
             auto run = [&]() -> QCoro::Task<void> {
                 co_await f.servers->deleteServer(QStringLiteral("s1"));
                 done = true;
             };
             run();
             // deleteServer() is a coroutine that may finish on a later turn of the event loop.
             // The loop waits for it, both so that the server is gone before the enqueue and
             // because the coroutine refers to locals of this function.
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
        TransferQueueFixture f;
        auto& q = f.make();
        c.arrange(f, q);
        const TransferModel t = f.download(QStringLiteral("a"), 100);
        q.enqueue(t);
        f.drain();
        const auto result = f.find(t.id);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, TransferStatus::failed);
        EXPECT_EQ(result->errorMessage, c.error);
        EXPECT_EQ(result->retryCount, 0);
        // At most one call, not exactly one: a transfer whose server is gone can fail before it
        // has anything to ask the engine.
        EXPECT_LE(f.engine->callsOf("downloadFileTracked").size(), 1) << "tried once";
        EXPECT_THAT(f.backend->posted, ElementsAre("Transfer failed|a could not be transferred"));
        EXPECT_FALSE(QFile::exists(f.local("a"))) << "no final file for a failed download";
        const bool partialLeft = QFile::exists(f.partial("a", t.id));
        // The partial file is compared only if a download was started, because without an engine
        // call nothing was written that could be kept or discarded.
        if (!f.engine->callsOf("downloadFileTracked").isEmpty()) {
            EXPECT_EQ(partialLeft, c.keepsPartial);
        }
        // The record and the disk must agree: a path is held exactly when the file is there, so a
        // retry never goes by a path whose file was removed.
        EXPECT_EQ(result->partialPath.has_value(), partialLeft);
    }
}

TEST(TransferQueueTest, TheQueueTellsTheFailureInTheInterfaceLanguage)
{
    TransferQueueFixture f;
    auto& q = f.make();
    q.setLocale(QStringLiteral("fr"));
    // Without this the timeout could put the transfer back in the queue, where it carries no error
    // text to check.
    q.setAutoRetry(false);
    f.engine->fail(QStringLiteral("downloadFileTracked"), bridge::ApiError("TIMEOUT", "Read timed out"));
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    f.drain();
    // The sentence is built in the queue's language and stored in the record. The engine's own
    // English "Read timed out" does not appear in it.
    EXPECT_EQ(f.find(t.id)->errorMessage, QStringLiteral("Le serveur n’a pas répondu à temps."));
}

TEST(TransferQueueTest, AnUnreadableServerListIsRetriedNotTakenForAMissingServer)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    auto& serversBox = f.boxes->box(QLatin1String(ServersBox::name));
    // The working value is kept so that the list can be restored to exactly what it was after one
    // failed read.
    const auto goodList = serversBox.get(QStringLiteral("servers_list"));
    // JSON cut off in the middle cannot be parsed. The queue must tell "could not read the list"
    // from "the server is not in it", because the latter fails a transfer at once.
    serversBox.putString(QStringLiteral("servers_list"), QStringLiteral("[{\"broken\":"));
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    f.drain();
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::queued);
    EXPECT_EQ(f.find(t.id)->retryCount, 1);
    // Put back before the clock moves, so the first retry, due after 2000 ms, reads a good list
    // and completes.
    serversBox.put(QStringLiteral("servers_list"), *goodList);
    f.advance(2000);
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
}

TEST(TransferQueueTest, CompletedDownloadsLeaveThePartialFileForAFreeNameUnlessTheyReplace)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    // Three bytes against the 100 of a download: the sizes checked below tell which of the two
    // files holds which content.
    TransferQueueFixture::writeFile(f.local("taken.txt"), 3);
    const TransferModel fresh = f.download(QStringLiteral("new.txt"), 100);
    const TransferModel clash = f.download(QStringLiteral("taken.txt"), 100);
    q.enqueue(fresh);
    q.enqueue(clash);
    f.drain();
    // The engine is told to write to the partial file, not to the final name. A download that
    // breaks off therefore leaves nothing under the name the user expects.
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").first().args.value("localPath").toString(),
              f.partial("new.txt", fresh.id));
    EXPECT_EQ(QFileInfo(f.local("new.txt")).size(), 100);
    EXPECT_EQ(QFileInfo(f.local("taken.txt")).size(), 3) << "an existing file is never overwritten silently";
    EXPECT_EQ(QFileInfo(f.local("taken (1).txt")).size(), 100);
    // The record's path follows the name that was really used, so whoever opens the file from the
    // record gets the download and not the older file.
    EXPECT_EQ(f.find(clash.id)->localPath, f.local("taken (1).txt"));
    EXPECT_FALSE(QFile::exists(f.partial("taken.txt", clash.id)));
    EXPECT_FALSE(f.find(clash.id)->partialPath);

    TransferModel replacing = f.download(QStringLiteral("taken.txt"), 100);
    replacing.overwriteExisting = true;
    q.enqueue(replacing);
    f.drain();
    EXPECT_EQ(QFileInfo(f.local("taken.txt")).size(), 100);
    // "taken (1).txt" already exists, so a download that still looked for a free name would have
    // made "taken (2).txt". Its absence shows that the old file was really replaced.
    EXPECT_FALSE(QFile::exists(f.local("taken (2).txt")));
    EXPECT_EQ(QDir(f.localDir()).entryList(QDir::Files).filter(QStringLiteral(".part")), QStringList{});
}

TEST(TransferQueueTest, TwoDownloadsOfOneNameIntoOneFolderNeverShareAPartialFile)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    // Each call writes its own content: its transfer's id, over and over.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        // Append mode adds to whatever is there. If two calls were given one path, the file would
        // hold both ids, which the comparison at the end would reveal.
        QFile out(call.args.value(QStringLiteral("localPath")).toString());
        EXPECT_TRUE(out.open(QIODevice::Append));
        const QByteArray id = call.args.value(QStringLiteral("transferId")).toString().toUtf8();
        for (int i = 0; i < 10; ++i)
            out.write(id);
        return FakeEngineApi::Answer{quint64(out.size()), nullptr};
    });
    auto& q = f.make();
    // A leftover of some other download of that name is neither written nor
    // taken for a partial file.
    TransferQueueFixture::writeFile(f.local("same.bin.part"), 7);
    // Built by hand because the two need the same local path but different remote ones. With
    // everything else alike, the transfer id is what has to keep their partial files apart.
    const TransferModel a = TransferModel::download(*f.clock, QStringLiteral("same.bin"), f.local("same.bin"),
                                                    QStringLiteral("/one/same.bin"), QStringLiteral("s1"), 0);
    const TransferModel b = TransferModel::download(*f.clock, QStringLiteral("same.bin"), f.local("same.bin"),
                                                    QStringLiteral("/two/same.bin"), QStringLiteral("s1"), 0);
    q.enqueue(a);
    q.enqueue(b);
    f.drain();
    const auto calls = f.engine->callsOf("downloadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[0].args.value("localPath"), calls[1].args.value("localPath"));
    // The later download ends first. Taking index 1 before index 0 also keeps the indexes valid,
    // as ending a call removes it from the pending ones.
    f.engine->complete(1);
    f.engine->complete(0);
    f.drain();
    QFile first(f.find(a.id)->localPath);
    QFile second(f.find(b.id)->localPath);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), a.id.toUtf8().repeated(10));
    EXPECT_EQ(second.readAll(), b.id.toUtf8().repeated(10));
    // Compared as a set, because which of the two gets the plain name depends on who finishes
    // first. What matters is that each has a file of its own and neither name is used twice.
    EXPECT_EQ(QSet<QString>({f.find(a.id)->localPath, f.find(b.id)->localPath}),
              QSet<QString>({f.local("same.bin"), f.local("same (1).bin")}));
    EXPECT_EQ(QFileInfo(f.local("same.bin.part")).size(), 7);
}

TEST(TransferQueueTest, DownloadsResumeOnlyTheirOwnPartialFile)
{
    // "own" has both the file and its record, "unrecorded" has the file alone, and "gone" has the
    // record alone. "replaced" has a record that points at a different file, while "foreign" is a
    // file that merely bears the right name. Only the first two may be continued.
    enum class Partial { none, own, replaced, gone, unrecorded, foreign };
    struct Case
    {
        const char* name;
        Partial partial;
        bool leftoverOfAnother; // "<name>.part" and a file of the final name
        quint64 offset;
    };
    for (const Case c : {Case{"fresh", Partial::none, true, 0}, Case{"own partial", Partial::own, false, 30},
                         Case{"replaced by another file", Partial::replaced, false, 0},
                         Case{"gone", Partial::gone, true, 0},
                         // Created just before the app ended, before its record was saved.
                         Case{"own but unrecorded", Partial::unrecorded, false, 30},
                         Case{"another file of its name", Partial::foreign, false, 0}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        // The answer claims 100 bytes without touching the disk, so the 30-byte files set up below
        // keep their size unless the queue itself changes them.
        f.engine->answer(QStringLiteral("downloadFileTracked"), quint64(100));
        auto& q = f.make();
        TransferModel t = f.download(QStringLiteral("a"), 100);
        if (c.partial == Partial::unrecorded) {
            // The file comes from createPartial() but nothing is stored in the transfer. The queue
            // has to recognise it without the record, whereas the plain file of the next branch
            // has the same name and size and must be refused.
            TransferQueueFixture::writeFile(TransferFiles::createPartial(t.localPath, t.id).path, 30);
        } else if (c.partial == Partial::foreign) {
            TransferQueueFixture::writeFile(f.partial("a", t.id), 30);
        } else if (c.partial != Partial::none) {
            const auto own = TransferFiles::createPartial(t.localPath, t.id);
            TransferQueueFixture::writeFile(own.path, 30);
            // Path and identity are recorded together: the path says where to look, and the
            // identity says whether the file found there is still the one that was created.
            t.partialPath = own.path;
            t.partialFileId = own.identity;
            t.retryCount = 1;
            if (c.partial == Partial::replaced) {
                // Another file takes the name while the partial file still
                // exists, so the two can never share an identity.
                TransferQueueFixture::writeFile(f.local("other"), 30);
                // The C function is used because it puts the new file over an existing name on
                // POSIX systems, while QFile::rename refuses when the target exists.
                ASSERT_EQ(::rename(QFile::encodeName(f.local("other")).constData(),
                                   QFile::encodeName(own.path).constData()),
                          0);
            } else if (c.partial == Partial::gone) {
                QFile::remove(own.path);
            }
        }
        if (c.leftoverOfAnother) {
            // Neither file may count as progress. An offset of 30 in these rows would mean the
            // queue had taken another download's leftover, or a finished file, for its own.
            TransferQueueFixture::writeFile(f.local("a.part"), 30);
            TransferQueueFixture::writeFile(f.local("a"), 30);
        }
        q.enqueue(t);
        f.drain();
        const auto calls = f.engine->callsOf("downloadFileTracked");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().args.value("resumeOffset").toULongLong(), c.offset);
        const QString written = calls.first().args.value("localPath").toString();
        const bool notOurs = c.partial == Partial::replaced || c.partial == Partial::foreign;
        // In these two rows the expected partial name is occupied, so the engine must be sent to a
        // different path; in the others it must get the expected one.
        EXPECT_EQ(written != f.partial("a", t.id), notOurs)
            << "another file under the partial file's name is never written";
        EXPECT_EQ(f.find(t.id)->isResume, c.offset > 0);
        if (c.leftoverOfAnother) {
            EXPECT_EQ(QFileInfo(f.local("a.part")).size(), 30) << "a leftover of another download stays as it was";
        }
        if (notOurs) {
            // The foreign file still has its 30 bytes, so it was neither continued nor emptied to
            // start afresh.
            EXPECT_EQ(QFileInfo(f.partial("a", t.id)).size(), 30);
        }
    }
}

TEST(TransferQueueTest, UploadsResumeTheirTemporaryFileUpToWhatTheServerAcknowledged)
{
    struct Case
    {
        const char* name;
        bool fresh;
        qint64 acknowledged;               // transferredBytes of the record
        std::optional<quint64> remoteSize; // of the temporary file
        bool remoteFails;
        quint64 offset;
        bool recorded = true; // the record holds the local file it started with
    };
    // The offset is the smaller of what the record says was acknowledged and what the server
    // holds: 40 and 60 give 40, 40 and 30 give 30. Without an answer, a temporary file or a
    // recorded source it falls back to 0, and the upload starts over.
    const std::vector<Case> cases{
        {"fresh upload", true, 0, 40, false, 0},
        {"resumes what was acknowledged", false, 40, 40, false, 40},
        {"unacknowledged bytes on the server", false, 40, 60, false, 40},
        {"server holds less", false, 40, 30, false, 30},
        {"temporary file gone", false, 40, {}, false, 0},
        {"nothing acknowledged", false, 0, 40, false, 0},
        {"remote size fails", false, 40, 40, true, 0},
        {"local file not recorded", false, 40, 40, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        f.engine->answer(QStringLiteral("uploadFileTracked"), quint64(100));
        if (c.remoteFails)
            f.engine->fail(QStringLiteral("getRemoteFileSize"), bridge::ApiError("CONNECTION_FAILED", "nope"));
        else
            f.engine->answer(QStringLiteral("getRemoteFileSize"), c.remoteSize);
        auto& q = f.make();
        TransferModel t = f.upload(QStringLiteral("a"), 100);
        // The file must exist before its stamp is taken below, and must not be written again
        // afterwards, or the stamp would no longer describe the file being sent.
        TransferQueueFixture::writeFile(f.local("a"), 100);
        if (!c.fresh) {
            // Together with the byte count this makes the record look like one whose earlier
            // attempt broke off, which is what lets the queue consider resuming at all.
            t.retryCount = 1;
            t.transferredBytes = c.acknowledged;
            if (c.recorded)
                t.sourceStamp = TransferFiles::sourceStampOf(f.local("a"));
        }
        q.enqueue(t);
        f.drain();
        const auto calls = f.engine->callsOf("uploadFileTracked");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().args.value("resumeOffset").toULongLong(), c.offset);
        EXPECT_EQ(f.find(t.id)->isResume, c.offset > 0);
        const auto asked = f.engine->callsOf("getRemoteFileSize");
        // The server is asked only if the answer could matter. With a fresh upload, no
        // acknowledged bytes or no stamp of the source, the offset is 0 whatever the server holds,
        // so the round trip is saved.
        if (c.fresh || c.acknowledged == 0 || !c.recorded) {
            EXPECT_TRUE(asked.isEmpty());
        } else {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked.first().args.value("remotePath").toString(),
                      QStringLiteral("/remote/a.") + t.id + QStringLiteral(".part"))
                << "the server is asked about the upload's own temporary file";
        }
    }
}

TEST(TransferQueueTest, AResumedTransferWaitsForItsEarlierCallAndUsesItsResult)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    f.drain();
    ASSERT_EQ(f.engine->pendingCount(), 1);
    // The cancel request goes out at once, but the download call itself stays open until the test
    // ends it. This is the moment in which a resumed transfer could collide with its earlier
    // attempt.
    q.pause(t.id);
    EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")), QStringList{t.id});
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::paused);
    q.resume(t.id);
    f.drain();
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::connecting) << "waits for the earlier call";
    // A second download now would write to the same partial file as the first, so the resumed
    // attempt holds its slot and starts no call of its own.
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 1);
    // The earlier call had in fact finished the file.
    f.engine->complete(0);
    f.drain();
    const auto done = f.find(t.id);
    EXPECT_EQ(done->status, TransferStatus::completed);
    EXPECT_TRUE(done->isResume);
    // Resuming keeps the id, and the original id equals it, so the record stays the same one in
    // the queue and in the history.
    EXPECT_EQ(done->originalTransferId, t.id);
    // The late success was taken as the result. Had it been thrown away, the whole file would have
    // been fetched a second time.
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 1);
    EXPECT_EQ(QFileInfo(f.local("a")).size(), 100);
}

TEST(TransferQueueTest, ProgressIsPublishedOnlyWhenTheByteCountMoves)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    bridge::TransferProgress progress{10, 500};
    // Captured by reference, so setting bytesTransferred further down is enough to change the next
    // poll's answer.
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(progress), nullptr};
    });
    auto& q = f.make();
    // The size of 0 stands for a total the listing did not know. That is why the first poll also
    // has to bring in the engine's 500.
    const TransferModel t = f.download(QStringLiteral("a"), 0);
    q.enqueue(t);
    f.drain();
    f.updates.clear();
    f.advance(250);
    ASSERT_EQ(f.updates.size(), 1);
    EXPECT_EQ(f.updates[0].transferredBytes, 10);
    EXPECT_EQ(f.updates[0].totalBytes, 500) << "an unknown total is taken from the engine";
    // The poll interval is a quarter of a second, so 10 bytes since the start make 40 bytes per
    // second.
    EXPECT_EQ(f.updates[0].speedBytesPerSecond, 40);
    f.advance(250);
    // The second poll saw the same 10 bytes and stayed silent. Listeners are spared an update for
    // each poll of a stalled transfer.
    EXPECT_EQ(f.updates.size(), 1);
    progress.bytesTransferred = 60;
    f.advance(250);
    ASSERT_EQ(f.updates.size(), 2);
    EXPECT_EQ(f.updates[1].transferredBytes, 60);
}

TEST(TransferQueueTest, CancelByWhereTheTransferIs)
{
    enum class Where { queued, retryWaiting, paused, running, finished, unknown };
    struct Case
    {
        const char* name;
        Where where;
        // Says whether cancelling yields an update and a history entry. A transfer that has
        // finished or was never enqueued must give neither, so a late cancel cannot rewrite its
        // outcome.
        bool publishes;
        bool stopsEngine;
    };
    for (const Case c : {Case{"queued", Where::queued, true, false}, Case{"retry", Where::retryWaiting, true, false},
                         Case{"paused", Where::paused, true, false}, Case{"running", Where::running, true, true},
                         Case{"finished", Where::finished, false, false},
                         Case{"unknown", Where::unknown, false, false}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        f.engine->setManualCompletion(true);
        auto& q = f.make();
        q.setMaxConcurrent(1);
        const TransferModel blocker = f.download(QStringLiteral("blocker"), 100);
        TransferModel t = f.download(QStringLiteral("a"), 100);
        switch (c.where) {
        case Where::queued:
            q.enqueue(blocker);
            q.enqueue(t);
            break;
        case Where::retryWaiting:
            // Under manual completion the scripted failure arrives only with complete(0). The
            // drain() after the switch then lets the queue take it in and start the retry delay.
            f.engine->failOnce(QStringLiteral("downloadFileTracked"), bridge::ApiError("CONNECTION_FAILED", "x"));
            q.enqueue(t);
            f.drain();
            f.engine->complete(0);
            break;
        case Where::paused:
        case Where::running:
            q.enqueue(t);
            f.drain();
            if (c.where == Where::paused)
                q.pause(t.id);
            break;
        case Where::finished:
            answerDownloadsInFull(*f.engine);
            q.enqueue(t);
            f.drain();
            f.engine->complete(0);
            break;
        case Where::unknown:
            break;
        }
        f.drain();
        const int callsBefore = f.engine->callsOf("downloadFileTracked").size();
        const QList<TransferModel> historyBefore = q.historyTransfers();
        f.updates.clear();
        // Calls and updates from the set-up are dropped just before the cancel. What is found
        // afterwards was caused by it, including any download started again later.
        f.engine->clearCalls();
        q.cancel(t.id);
        f.drain();
        QList<TransferModel> cancelled;
        for (const TransferModel& u : f.updates) {
            // In the queued case the blocker is running beside it and may publish updates too, so
            // only those of the cancelled transfer are counted.
            if (u.id == t.id)
                cancelled << u;
        }
        if (c.publishes) {
            ASSERT_EQ(cancelled.size(), 1);
            EXPECT_EQ(cancelled[0].status, TransferStatus::cancelled);
            EXPECT_EQ(q.historyTransfers().first(), cancelled[0]);
            // The retry count survives the cancel: the waiting transfer had failed once and shows
            // 1, the others never failed and show 0.
            EXPECT_EQ(cancelled[0].retryCount, c.where == Where::retryWaiting ? 1 : 0);
        } else {
            EXPECT_TRUE(cancelled.isEmpty());
            EXPECT_EQ(q.historyTransfers(), historyBefore);
        }
        EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")),
                  c.stopsEngine ? QStringList{t.id} : QStringList{});
        // Nothing of it runs again, not even when its timers fall due.
        f.engine->completeAll();
        // Thirty seconds is well past the 2 seconds of the first retry, so a timer that survived
        // the cancel would have fired and left a new download call.
        f.advance(30000);
        f.engine->completeAll();
        f.drain();
        EXPECT_FALSE(f.engineTransferIds().contains(t.id));
        EXPECT_TRUE(f.backend->posted.filter("could not").isEmpty() || c.where == Where::retryWaiting);
        Q_UNUSED(callsBefore);
    }
}

TEST(TransferQueueTest, CancelAllStartsNoEngineCallForWhatItCancels)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    QStringList ids;
    // 23 transfers give three running and twenty waiting, enough to show whether a freed slot is
    // refilled while the rest are being cancelled.
    for (int i = 0; i < 23; ++i) {
        const TransferModel t = f.download(QStringLiteral("f%1").arg(i), 100);
        ids << t.id;
        q.enqueue(t);
    }
    f.drain();
    ASSERT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    q.cancelAll();
    f.drain();
    // Cancelling the running three frees their slots, but no waiting transfer may slip into them
    // in passing. The call count therefore stays at three.
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    // Only those three had reached the engine, so only they need a cancelTransfer; the waiting
    // ones are dropped without asking it.
    EXPECT_EQ(f.engineTransferIds(QStringLiteral("cancelTransfer")), ids.mid(0, 3));
    // The cancelled calls end; their results are dropped.
    f.engine->completeAll();
    f.drain();
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").size(), 3);
    const QList<TransferModel> history = q.historyTransfers();
    ASSERT_EQ(history.size(), 23);
    for (const TransferModel& t : history)
        EXPECT_EQ(t.status, TransferStatus::cancelled);
    EXPECT_TRUE(q.activeTransfers().isEmpty());
    EXPECT_TRUE(q.queuedTransfers().isEmpty());
    // Cancelling is the user's own doing, so neither a success nor a failure notification is
    // posted for any of the 23.
    EXPECT_TRUE(f.backend->posted.isEmpty());
}

TEST(TransferQueueTest, AnAttemptDoesNoWorkBeforeTheEventLoopTurns)
{
    TransferQueueFixture f;
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    EXPECT_EQ(q.activeTransfers().first().status, TransferStatus::connecting) << "the slot is taken at once";
    // Called before any event has been processed, so the attempt's work is still waiting to run.
    // When drain() gets to it, it must notice the cancel and stop without touching the engine.
    q.cancel(t.id);
    f.drain();
    EXPECT_TRUE(f.engine->calls().isEmpty());
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::cancelled);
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
    f.drain();
    q.pause(b.id); // queued: stays queued
    EXPECT_EQ(f.find(b.id)->status, TransferStatus::queued);
    // Stands for what the engine would have written so far. The 400 bytes are placed before the
    // pause, because pause() reads the partial file's size as the progress to keep.
    TransferQueueFixture::writeFile(f.partial("a", a.id), 400);
    q.pause(a.id);
    EXPECT_EQ(f.find(a.id)->status, TransferStatus::paused);
    EXPECT_EQ(f.find(a.id)->transferredBytes, 400);
    f.drain();
    EXPECT_EQ(f.idsOf(q.activeTransfers()), QStringList{b.id});
    q.pause(b.id);
    f.drain();
    // c runs now; each resume goes to the front: b ahead of a.
    EXPECT_EQ(f.idsOf(q.activeTransfers()), QStringList{c.id});
    // The only slot is held by c, so both resumed transfers have to wait and their order can be
    // read from the queue. Resuming a gives [a], and resuming b then gives [b, a].
    q.resume(a.id);
    q.resume(b.id);
    EXPECT_EQ(f.idsOf(q.queuedTransfers()), (QStringList{b.id, a.id}));
    EXPECT_TRUE(f.find(a.id)->isResume);
    EXPECT_EQ(f.find(a.id)->originalTransferId, a.id);
}

TEST(TransferQueueTest, UpdatesAreCoalescedToOneDeliveryPerTurnInOrder)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    for (int i = 0; i < 1000; ++i)
        q.enqueue(f.download(QStringLiteral("f%1").arg(i), 1));
    // A thousand enqueues ran without one callback, so a listener cannot be called back from
    // inside enqueue() and a large batch costs a single delivery.
    EXPECT_EQ(f.deliveries, 0) << "listeners hear of changes later";
    QCoreApplication::processEvents();
    EXPECT_EQ(f.deliveries, 1);
    // 1000 queued + 3 connecting, in publication order.
    ASSERT_EQ(f.updates.size(), 1003);
    // Both entries are about the first file: it was queued and then moved straight into a free
    // slot. Its earlier state is still delivered, though it was out of date by then.
    EXPECT_EQ(f.updates[0].status, TransferStatus::queued);
    EXPECT_EQ(f.updates[1].status, TransferStatus::connecting);
}

TEST(TransferQueueTest, HistoryHoldsFiveHundredAndReplacesRecordsOfTheSameId)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    q.setMaxConcurrent(10);
    q.setShowNotifications(false);
    QStringList ids;
    // One more than the history holds. Even numbers go to s2 and odd ones to s1, which gives 251
    // and 250 transfers; the oldest, number 0, drops out and leaves 250 of each.
    for (int i = 0; i < 501; ++i) {
        const TransferModel t = f.download(QStringLiteral("f%1").arg(i), 100, i % 2 ? "s1" : "s2");
        ids << t.id;
        q.enqueue(t);
    }
    f.drainQueue();
    EXPECT_EQ(q.historyTransfers().size(), 500);
    EXPECT_FALSE(f.find(ids[0]));
    EXPECT_TRUE(f.backend->posted.isEmpty());
    // A transfer enqueued again comes back to the front under its id, once.
    q.cancel(ids[300]);
    // The empty change set makes a plain copy with the same id. Once finished it has to replace
    // the older record, or the id would stand in the history twice.
    q.enqueue(f.find(ids[300])->copyWith({}));
    f.drainQueue();
    EXPECT_EQ(q.historyTransfers().first().id, ids[300]);
    EXPECT_EQ(f.idsOf(q.historyTransfers()).count(ids[300]), 1);

    // Cleared here so that the final check sees only what the removals publish, not the updates of
    // the transfers above.
    f.updates.clear();
    q.clearHistory(QStringLiteral("s1"));
    for (const TransferModel& t : q.historyTransfers())
        EXPECT_EQ(t.serverId, QStringLiteral("s2"));
    q.removeFromHistory(q.historyTransfers().first().id);
    q.clearHistory();
    f.drainQueue();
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
                // Only the first download fails, leaving 40 bytes behind. The later ones must
                // succeed, because they fill the history in the case that pushes the old records
                // out.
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
        // Drained before the upload is added, so this transfer is certain to be the first download
        // call, the one scripted to fail.
        f.drainQueue();
        q.enqueue(up);
        f.drainQueue();
        ASSERT_EQ(f.find(down.id)->status, TransferStatus::failed);
        ASSERT_EQ(f.find(up.id)->status, TransferStatus::failed);
        const auto partial = f.find(down.id)->partialPath;
        ASSERT_TRUE(partial);
        // Kept for a retry while the records stay.
        EXPECT_TRUE(QFile::exists(*partial));
        // While the record can still be retried nothing is deleted on the server, since the
        // temporary file is what a retry would continue from.
        EXPECT_TRUE(f.engine->callsOf("deleteFile").isEmpty());

        switch (leave) {
        case Leave::byHand:
            q.removeFromHistory(down.id);
            q.removeFromHistory(up.id);
            break;
        case Leave::clearingItsServer:
            q.clearHistory(QStringLiteral("s1"));
            break;
        case Leave::pushedOutByTheLimit:
            // As many new records as the history can hold, on another server, so both failed ones
            // are pushed out by number alone and not by a match on their server.
            for (int i = 0; i < TransferQueueService::kHistoryLimit; ++i)
                q.enqueue(f.download(QStringLiteral("f%1").arg(i), 100, QStringLiteral("s2")));
            f.drainQueue();
            break;
        }
        // Removing the record comes first and the clean-up follows on the event loop, so the files
        // are checked only after this.
        f.drain();
        EXPECT_FALSE(f.find(down.id));
        EXPECT_FALSE(QFile::exists(*partial)) << "the partial file goes with its record";
        QStringList deleted;
        for (const auto& call : f.engine->callsOf("deleteFile"))
            deleted << call.args.value(QStringLiteral("path")).toString();
        // Exactly one remote deletion, that of the upload. The failed download left its partial
        // file on the local disk, and its remote path is the user's own file, which must not be
        // touched.
        EXPECT_EQ(deleted, QStringList{TransferFiles::remotePartPath(up.remotePath, up.id)})
            << "and the upload's temporary file on the server";
        // Looks through the whole folder, so partial files of the downloads that pushed the
        // records out would be found as well.
        EXPECT_TRUE(QDir(f.localDir()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    }
}

TEST(TransferQueueTest, RetryContinuesWhatTheFailedAttemptsLeftUnderTheSameId)
{
    TransferQueueFixture f;
    // The first attempt writes 40 bytes and loses its connection.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        const QString part = call.args.value(QStringLiteral("localPath")).toString();
        // The offset tells the attempts apart: 0 is the first and breaks off at 40 bytes, while
        // anything higher is a continuation and finishes the file. A retry that began again at 0
        // would fail once more.
        if (call.args.value(QStringLiteral("resumeOffset")).toULongLong() == 0) {
            TransferQueueFixture::writeFile(part, 40);
            return FakeEngineApi::Answer{
                {}, std::make_exception_ptr(bridge::ApiError("CONNECTION_FAILED", "reset", std::nullopt, 40))};
        }
        TransferQueueFixture::writeFile(part, 100);
        return FakeEngineApi::Answer{quint64(100), nullptr};
    });
    auto& q = f.make();
    // Switched off so that the first failure is final and the transfer lands in the history, where
    // retry() picks it up by hand.
    q.setAutoRetry(false);
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    f.drain();
    ASSERT_EQ(f.find(t.id)->status, TransferStatus::failed);
    // The 40 comes with the error itself and matches the file on disk; it shows that a failed
    // attempt still updates the progress in the record.
    EXPECT_EQ(f.find(t.id)->transferredBytes, 40);
    q.retry(t.id);
    f.drain();
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
    const auto calls = f.engine->callsOf("downloadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last().args.value("resumeOffset").toULongLong(), 40u);
    EXPECT_EQ(calls.last().args.value("localPath"), calls.first().args.value("localPath"));
    // The retried transfer replaces its failed record and does not add a second one, as both have
    // the same id.
    EXPECT_EQ(q.historyTransfers().size(), 1);
    EXPECT_EQ(QFileInfo(f.local("a")).size(), 100);
}

TEST(TransferQueueTest, AnUploadPausedMidwayResumesFromWhatTheEngineReportsAcknowledged)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    // The engine answers a stopped upload with what the server acknowledged.
    f.engine->answerWith(QStringLiteral("uploadFileTracked"), [](const FakeEngineApi::Call& call) {
        // An upload from offset 0 ends as cancelled with 700 bytes acknowledged, and a resumed one
        // succeeds with the full 1000, so the test passes only if the second call carries an
        // offset.
        if (call.args.value(QStringLiteral("resumeOffset")).toULongLong() == 0)
            return FakeEngineApi::Answer{
                {}, std::make_exception_ptr(bridge::ApiError("CANCELLED", "stopped", std::nullopt, 700))};
        return FakeEngineApi::Answer{quint64(1000), nullptr};
    });
    // The three sources give three different numbers: 200 from the last poll, 700 from the stopped
    // call and 900 from the server. The final offset of 700 thus shows which one the queue went
    // by.
    f.engine->answer(QStringLiteral("getRemoteFileSize"), std::optional<quint64>(900));
    bridge::TransferProgress progress{200, 1000};
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(progress), nullptr};
    });
    auto& q = f.make();
    TransferQueueFixture::writeFile(f.local("a"), 1000);
    const TransferModel t = f.upload(QStringLiteral("a"), 1000);
    q.enqueue(t);
    f.drain();
    f.advance(250);
    EXPECT_EQ(f.find(t.id)->transferredBytes, 200) << "the last poll";
    q.pause(t.id);
    // The call is ended after the pause, so its answer reaches a record that is already paused.
    // The queue must still take the 700 from it, or the resume would send 500 bytes again.
    f.engine->complete(0);
    f.drain();
    EXPECT_EQ(f.find(t.id)->transferredBytes, 700) << "what the server acknowledged when it stopped";
    q.resume(t.id);
    f.drain();
    // The resumed upload is a new call and is held open like the first, so it has to be released
    // before the transfer can complete.
    f.engine->completeAll();
    f.drain();
    const auto calls = f.engine->callsOf("uploadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.last().args.value("resumeOffset").toULongLong(), 700u);
    EXPECT_EQ(f.find(t.id)->status, TransferStatus::completed);
}

TEST(TransferQueueTest, AGrowingFileCompletesWithItsSizeAtOpen)
{
    // The listing said 100; when the download opened the file it held 150,
    // and the engine read exactly that much.
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(bridge::TransferProgress{50, 150}), nullptr};
    });
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(), 150);
        return FakeEngineApi::Answer{quint64(150), nullptr};
    });
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("log.txt"), 100);
    q.enqueue(t);
    f.drain();
    // One poll interval passes while the download is still open, so the total of 150 is adopted
    // from the progress report and not from the finished file.
    f.advance(250);
    EXPECT_EQ(f.find(t.id)->totalBytes, 150) << "the size the engine opened replaces the listing's";
    f.engine->complete(0);
    f.drain();
    const auto done = f.find(t.id);
    EXPECT_EQ(done->status, TransferStatus::completed);
    EXPECT_EQ(done->totalBytes, 150);
    // 150 of 150 bytes. Measured against the listing's 100, the finished transfer would not fit
    // its own total.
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
    // Three outcomes in turn: nothing when switched off, the exact English text for a language
    // without its own, and a French text whose wording is left open, hence the empty expected
    // list.
    for (const Case& c : {Case{"off", false, std::nullopt, {}},
                          Case{"german falls back to English", true, QStringLiteral("de"),
                               {QStringLiteral("Transfer complete|a has been transferred")}},
                          Case{"french", true, QStringLiteral("fr"), {}}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        answerDownloadsInFull(*f.engine);
        auto& q = f.make();
        q.setShowNotifications(c.show);
        q.setLocale(c.locale);
        q.enqueue(f.download(QStringLiteral("a"), 100));
        f.drain();
        if (c.locale == QStringLiteral("fr")) {
            ASSERT_EQ(f.backend->posted.size(), 1);
            EXPECT_FALSE(f.backend->posted[0].startsWith(QStringLiteral("Transfer complete")));
            // The space after the name is part of the check: a bare "a" could match a letter of
            // nearly any sentence, while "a " fits the file name followed by more text.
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
    f.drain();
    EXPECT_EQ(f.keepAlive->starts, 1);
    EXPECT_EQ(f.keepAlive->lastBody, QStringLiteral("Transferring files…"));
    q.pause(a.id);
    f.drain();
    // The slot passed from a to b in between. A stop here would mean that the keep-alive was
    // dropped as soon as one transfer left, though another was waiting.
    EXPECT_EQ(f.keepAlive->stops, 0);
    q.pause(b.id);
    f.drain();
    EXPECT_EQ(f.keepAlive->stops, 1) << "paused transfers do not keep the machine awake";
    // Both transfers were covered by one start, so the keep-alive belongs to the queue as a whole
    // and not to a single transfer.
    EXPECT_EQ(f.keepAlive->starts, 1);
}

TEST(TransferQueueTest, DisposeSavesTheTransfersAsTheyStoodThenCancelsInMemory)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    const TransferModel a = f.download(QStringLiteral("a"), 100);
    q.enqueue(a);
    f.drain();
    // The order inside dispose() matters: the list is saved first and the transfers are cancelled
    // after that. The other way round, the stored state would say cancelled and the unfinished
    // download would be lost to the next start.
    q.dispose();
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0]["status"], "transferring");
    EXPECT_EQ(f.find(a.id)->status, TransferStatus::cancelled);
    // Five seconds let timers that were still set fire. The stored state must stay as it was,
    // although the record in memory now says cancelled.
    f.advance(5000);
    EXPECT_EQ((*f.saved())[0]["status"], "transferring") << "nothing is saved after dispose";
    EXPECT_GE(f.keepAlive->stops, 1);
}

} // namespace
} // namespace quorvanth
