// The files a transfer writes before it completes: free final names, its own partial file, an upload's
// temporary file.
#include "features/transfers/transfer_queue_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdio>

#include "features/transfers/services/transfer_files.h"

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::answerDownloadsInFull;
using testing::TransferQueueFixture;

// Three downloads show how a finished file gets its final name. The bytes go to a partial path
// first, and the final name is chosen on completion. With a 3-byte taken.txt in the folder, a
// 100-byte download of that name ends up as "taken (1).txt", while one with overwriteExisting set
// replaces taken.txt itself.
TEST(TransferQueueTest, CompletedDownloadsLeaveThePartialFileForAFreeNameUnlessTheyReplace)
{
    TransferQueueFixture f;
    answerDownloadsInFull(*f.engine);
    auto& q = f.make();
    // The existing file has 3 bytes and each download 100, so a size is enough to tell which
    // content sits under a name.
    TransferQueueFixture::writeFile(f.local("taken.txt"), 3);
    const TransferModel fresh = f.download(QStringLiteral("new.txt"), 100);
    const TransferModel clash = f.download(QStringLiteral("taken.txt"), 100);
    q.enqueue(fresh);
    q.enqueue(clash);
    ASSERT_TRUE(f.untilIdle());
    EXPECT_EQ(f.engine->callsOf("downloadFileTracked").first().args.value("localPath").toString(),
              f.partial("new.txt", fresh.id));
    EXPECT_EQ(QFileInfo(f.local("new.txt")).size(), 100);
    EXPECT_EQ(QFileInfo(f.local("taken.txt")).size(), 3) << "an existing file is never overwritten silently";
    EXPECT_EQ(QFileInfo(f.local("taken (1).txt")).size(), 100);
    // The queue's own record has to be looked up again: clash is a copy from before the enqueue
    // and still says taken.txt, while the queue moved localPath on to the name it really used.
    EXPECT_EQ(f.find(clash.id)->localPath, f.local("taken (1).txt"));
    EXPECT_FALSE(QFile::exists(f.partial("taken.txt", clash.id)));
    EXPECT_FALSE(f.find(clash.id)->partialPath);

    // By now both taken.txt and "taken (1).txt" exist, so a download that ignored the flag would
    // be saved as "taken (2).txt". That is why this name is checked for absence below.
    TransferModel replacing = f.download(QStringLiteral("taken.txt"), 100);
    replacing.overwriteExisting = true;
    q.enqueue(replacing);
    ASSERT_TRUE(f.untilIdle());
    EXPECT_EQ(QFileInfo(f.local("taken.txt")).size(), 100);
    EXPECT_FALSE(QFile::exists(f.local("taken (2).txt")));
    EXPECT_EQ(QDir(f.localDir()).entryList(QDir::Files).filter(QStringLiteral(".part")), QStringList{});
}

// Both downloads have the same file name and the same local path and differ in remote path and id.
// A partial path made from the name alone would send them into one file, so the path has to differ
// per transfer even while both run at once.
TEST(TransferQueueTest, TwoDownloadsOfOneNameIntoOneFolderNeverShareAPartialFile)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    // Each call writes its own content: its transfer's id, over and over.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        QFile out(call.args.value(QStringLiteral("localPath")).toString());
        // Appending instead of truncating makes a shared file visible: it would hold the ids of
        // both transfers, and the comparison with ten repeats of one id would fail.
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
    const TransferModel a = TransferModel::download(*f.clock, QStringLiteral("same.bin"), f.local("same.bin"),
                                                    QStringLiteral("/one/same.bin"), QStringLiteral("s1"), 0);
    const TransferModel b = TransferModel::download(*f.clock, QStringLiteral("same.bin"), f.local("same.bin"),
                                                    QStringLiteral("/two/same.bin"), QStringLiteral("s1"), 0);
    q.enqueue(a);
    q.enqueue(b);
    // Both calls have to be pending before either is completed, otherwise the second download
    // could start after the first had already given up its partial file.
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 2; }));
    const auto calls = f.engine->callsOf("downloadFileTracked");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[0].args.value("localPath"), calls[1].args.value("localPath"));
    // Completion runs in the reverse order of the calls, so a mix-up between call order and
    // transfer would show in the contents.
    f.engine->complete(1);
    f.engine->complete(0);
    ASSERT_TRUE(f.untilIdle());
    QFile first(f.find(a.id)->localPath);
    QFile second(f.find(b.id)->localPath);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), a.id.toUtf8().repeated(10));
    EXPECT_EQ(second.readAll(), b.id.toUtf8().repeated(10));
    // Compared as a set because either download may get the plain name. What counts is that one
    // has "same.bin", the other "same (1).bin", and that each record points to its own bytes.
    EXPECT_EQ(QSet<QString>({f.find(a.id)->localPath, f.find(b.id)->localPath}),
              QSet<QString>({f.local("same.bin"), f.local("same (1).bin")}));
    EXPECT_EQ(QFileInfo(f.local("same.bin.part")).size(), 7);
}

// A partial file is continued when it can be recognised as the transfer's own, not because its
// name fits. The cases place 30 bytes in different ways and read the decision from the
// resumeOffset given to the engine: 30 for an accepted file, 0 for a start from the beginning.
TEST(TransferQueueTest, DownloadsResumeOnlyTheirOwnPartialFile)
{
    // What lies under the partial name when the transfer is enqueued. With unrecorded and foreign
    // the record knows of no partial file, yet 30 bytes are there; the difference is that
    // createPartial made the first and a plain write the second. With replaced and gone the record
    // still names a file that has since been exchanged or deleted.
    enum class Partial
    {
        none,
        own,
        replaced,
        gone,
        unrecorded,
        foreign
    };
    struct Case
    {
        const char* name;
        Partial partial;
        bool leftoverOfAnother; // "<name>.part" and a file of the final name
        quint64 offset;
    };
    for (const Case c :
         {Case{"fresh", Partial::none, true, 0}, Case{"own partial", Partial::own, false, 30},
          Case{"replaced by another file", Partial::replaced, false, 0}, Case{"gone", Partial::gone, true, 0},
          // Created just before the app ended, before its record was saved.
          Case{"own but unrecorded", Partial::unrecorded, false, 30},
          Case{"another file of its name", Partial::foreign, false, 0}}) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        f.engine->answer(QStringLiteral("downloadFileTracked"), quint64(100));
        auto& q = f.make();
        TransferModel t = f.download(QStringLiteral("a"), 100);
        if (c.partial == Partial::unrecorded) {
            // Just the path of the result is used and the identity is dropped, so the record
            // reaches the queue with neither partialPath nor partialFileId, as after an exit
            // before the save.
            TransferQueueFixture::writeFile(TransferFiles::createPartial(t.localPath, t.id).path, 30);
        } else if (c.partial == Partial::foreign) {
            TransferQueueFixture::writeFile(f.partial("a", t.id), 30);
        } else if (c.partial != Partial::none) {
            const auto own = TransferFiles::createPartial(t.localPath, t.id);
            TransferQueueFixture::writeFile(own.path, 30);
            // Path and identity go into the record together. The path says where to look, the
            // identity whether the file found there is still the same one.
            t.partialPath = own.path;
            t.partialFileId = own.identity;
            t.retryCount = 1;
            if (c.partial == Partial::replaced) {
                // Another file takes the name while the partial file still
                // exists, so the two can never share an identity.
                TransferQueueFixture::writeFile(f.local("other"), 30);
                // The C function is used because it replaces an existing target, whereas
                // QFile::rename refuses to when the new name is taken.
                ASSERT_EQ(::rename(QFile::encodeName(f.local("other")).constData(),
                                   QFile::encodeName(own.path).constData()),
                          0);
            } else if (c.partial == Partial::gone) {
                QFile::remove(own.path);
            }
        }
        // Both decoys hold 30 bytes, the same as a real partial file, so counting either of them
        // would show up as an offset of 30 instead of 0.
        if (c.leftoverOfAnother) {
            TransferQueueFixture::writeFile(f.local("a.part"), 30);
            TransferQueueFixture::writeFile(f.local("a"), 30);
        }
        q.enqueue(t);
        ASSERT_TRUE(f.untilIdle());
        const auto calls = f.engine->callsOf("downloadFileTracked");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().args.value("resumeOffset").toULongLong(), c.offset);
        const QString written = calls.first().args.value("localPath").toString();
        const bool notOurs = c.partial == Partial::replaced || c.partial == Partial::foreign;
        // An equality of two conditions covers both directions: the replaced and foreign cases
        // must write elsewhere, and the other four, including the deleted file, must use the usual
        // partial path.
        EXPECT_EQ(written != f.partial("a", t.id), notOurs)
            << "another file under the partial file's name is never written";
        EXPECT_EQ(f.find(t.id)->isResume, c.offset > 0);
        if (c.leftoverOfAnother) {
            EXPECT_EQ(QFileInfo(f.local("a.part")).size(), 30)
                << "a leftover of another download stays as it was";
        }
        if (notOurs) {
            EXPECT_EQ(QFileInfo(f.partial("a", t.id)).size(), 30);
        }
    }
}

// The offset is the smaller of what the record counts as acknowledged and what the server holds:
// 40 and 60 give 40, 40 and 30 give 30. A missing temporary file, a failed size query or a record
// without its source stamp gives 0.
TEST(TransferQueueTest, UploadsResumeTheirTemporaryFileUpToWhatTheServerAcknowledged)
{
    struct Case
    {
        const char* name;
        bool fresh;
        qint64 acknowledged;               // transferredBytes of the record
        // An empty value is a successful answer saying that there is no such file, which differs
        // from the failing query selected by remoteFails.
        std::optional<quint64> remoteSize; // of the temporary file
        bool remoteFails;
        quint64 offset;
        bool recorded = true; // the record holds the local file it started with
    };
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
            f.engine->fail(QStringLiteral("getRemoteFileSize"),
                           bridge::ApiError("CONNECTION_FAILED", "nope"));
        else
            f.engine->answer(QStringLiteral("getRemoteFileSize"), c.remoteSize);
        auto& q = f.make();
        TransferModel t = f.upload(QStringLiteral("a"), 100);
        // The file has to exist before sourceStampOf is called on it below, since the stamp in the
        // record must match what the queue finds when it starts the upload.
        TransferQueueFixture::writeFile(f.local("a"), 100);
        if (!c.fresh) {
            t.retryCount = 1;
            t.transferredBytes = c.acknowledged;
            if (c.recorded)
                t.sourceStamp = TransferFiles::sourceStampOf(f.local("a"));
        }
        q.enqueue(t);
        ASSERT_TRUE(f.untilIdle());
        const auto calls = f.engine->callsOf("uploadFileTracked");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls.first().args.value("resumeOffset").toULongLong(), c.offset);
        EXPECT_EQ(f.find(t.id)->isResume, c.offset > 0);
        const auto asked = f.engine->callsOf("getRemoteFileSize");
        // In these cases the offset is 0 whatever the server holds, so the queue must not spend a
        // request on the size.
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

} // namespace
} // namespace quorvanth
