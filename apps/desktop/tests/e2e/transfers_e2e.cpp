// The transfer queue against the real engine and the local sshd of
// tests/servers: uploads and downloads side by side, downloads of one name,
// files that change on the server, and failures that waiting cannot mend.

#include "e2e/transfers_e2e_fixture.h"

#include <sys/mount.h>

using namespace quorvanth;
using namespace quorvanth::testing;

// These tests drive the fixture's queue with real files on both sides: `home` is the server side,
// `dir` the local one, and both can be opened directly because sshd runs on this machine. A test
// writes its files, enqueues a TransferModel and runs the event loop in waitFor until the history
// or `last` shows the outcome. `last` is filled by the fixture's listener on transferUpdates, so
// it changes when updates are delivered, not when a queue method returns. Content is then compared
// by SHA-256. Files under `home` outlive `dir`, so several tests remove theirs by hand.
TEST_F(TransfersE2E, FiveUploadsAndFiveDownloadsTwoAtATimeArriveByteForByte)
{
    queue->setMaxConcurrent(2);
    struct Pair
    {
        QString local, remote;
    };
    QList<Pair> uploads, downloads;
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        const qint64 size = 200000 + i * 300007; // up to ~1.4 MB, none a round number
        const QString name = unique(QStringLiteral("up%1").arg(i));
        const QString local = dir.filePath(name);
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // randomBytes seeds its generator with the size, so files of different sizes differ in
        // content too, and two transfers that got mixed up would show in the hashes.
        f.write(randomBytes(size));
        // QFile buffers its writes; closing it puts every byte on disk before the queue can open
        // the file.
        f.close();
        uploads << Pair{local, home + QLatin1Char('/') + name};
        const TransferModel t =
            TransferModel::upload(*clock, name, local, home + QLatin1Char('/') + name, server.id, size);
        ids << t.id;
        queue->enqueue(t);
    }
    for (int i = 0; i < 5; ++i) {
        const qint64 size = 150001 + i * 250013;
        const QString name = unique(QStringLiteral("down%1").arg(i));
        const QString remote = home + QLatin1Char('/') + name;
        QFile f(remote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The 7 extra bytes are counted again in the size given to download() below: for i = 0
        // both are 150001 + 7 = 150008.
        f.write(randomBytes(size + 7));
        f.close();
        ::chmod(QFile::encodeName(remote).constData(), 0644);
        downloads << Pair{dir.filePath(name), remote};
        const TransferModel t =
            TransferModel::download(*clock, name, dir.filePath(name), remote, server.id, size + 7);
        ids << t.id;
        queue->enqueue(t);
    }
    // Waits for ten entries whatever their status, so a transfer that failed is reported below
    // with its own text instead of as a timeout.
    ASSERT_TRUE(waitFor([&] { return queue->historyTransfers().size() == 10; }));
    for (const TransferModel& t : queue->historyTransfers())
        EXPECT_EQ(t.status, TransferStatus::completed)
            << t.fileName.toStdString() << ": " << t.errorMessage.value_or("").toStdString();
    // The fixture's listener raises mostActive at each delivered batch, so this is the highest
    // number of active transfers seen at those moments.
    EXPECT_LE(mostActive, 2);
    for (const Pair& p : uploads + downloads) {
        SCOPED_TRACE(p.local.toStdString());
        // hashOf gives an empty array for a file it cannot open, so without this check two missing
        // files would compare as equal.
        EXPECT_FALSE(hashOf(p.local).isEmpty());
        EXPECT_EQ(hashOf(p.local), hashOf(p.remote));
    }
    // No partial file is left on either side.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    // Upload partials sit beside the target on the server as "<name>.*.part". The pattern includes
    // the name so that other files in `home` do not count.
    for (const Pair& p : uploads) {
        const QFileInfo target(p.remote);
        EXPECT_TRUE(QDir(target.absolutePath())
                        .entryList({target.fileName() + QStringLiteral(".*.part")}, QDir::Files)
                        .isEmpty());
    }
}

TEST_F(TransfersE2E, APausedOrCancelledDownloadStopsWritingAndAResumeCompletesIt)
{
    // The pause round runs first and leaves its completed transfer in the history, which the
    // cancel round then shares.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        // Large enough to be still running when the first progress shows,
        // even on an idle machine where loopback moves 192 MiB between two
        // progress polls: mostly holes, with random megabytes every 64 MiB so
        // a resume at a wrong offset shows.
        const qint64 size = (1LL << 30) + 11;
        const QString name = unique(QStringLiteral("big"));
        const QString remote = home + QLatin1Char('/') + name;
        {
            // The inner block destroys the QFile, which flushes and closes it before the download
            // is queued.
            QFile f(remote);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            const QByteArray chunk = randomBytes(1 << 20);
            for (qint64 at = 0; at < size; at += 64LL << 20) {
                f.seek(at);
                // The last round starts at 16 * 64 MiB = 1073741824, where size - at is 11, so
                // only 11 bytes are written and the file does not outgrow `size`.
                f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
            }
            f.resize(size);
        }
        ::chmod(QFile::encodeName(remote).constData(), 0644);
        const QString local = dir.filePath(name);
        const TransferModel t = TransferModel::download(*clock, name, local, remote, server.id, size);
        queue->enqueue(t);
        // count() comes first because last[t.id] on a missing key would insert an empty model and
        // make the transfer look published.
        ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].transferredBytes > 0; }));
        // Kept now because later updates replace the entry in `last`, and the checks after the
        // stop need this path.
        const QString part = partialOf(t.id);
        ASSERT_FALSE(part.isEmpty());
        if (cancel)
            queue->cancel(t.id);
        else
            queue->pause(t.id);
        if (cancel) {
            // The user does not want the file: its partial file goes once
            // the engine has stopped writing it.
            EXPECT_TRUE(waitFor([&] { return !QFile::exists(part); }));
            // first() has to be the newest entry here, since the completed transfer of the pause
            // round is in the history as well.
            EXPECT_EQ(queue->historyTransfers().first().status, TransferStatus::cancelled);
            EXPECT_FALSE(QFile::exists(local));
            QFile::remove(remote);
            continue;
        }
        // pause() returns before the engine has necessarily stopped writing, so the size is taken
        // only once it has held still for 700 ms.
        const qint64 stopped = settledSize(part);
        EXPECT_LT(stopped, size) << "the engine went on writing after the stop";
        runFor(300);
        // A second look after 300 ms more of event loop: a download that is really paused leaves
        // the size where it settled.
        EXPECT_EQ(QFileInfo(part).size(), stopped);
        EXPECT_FALSE(QFile::exists(local));
        // Measured when paused; the engine may write a little more as it stops.
        EXPECT_GT(queue->pausedTransfers().first().transferredBytes, 0);
        EXPECT_LE(queue->pausedTransfers().first().transferredBytes, stopped);
        queue->resume(t.id);
        ASSERT_TRUE(waitFor([&] {
            return !queue->historyTransfers().isEmpty() && queue->historyTransfers().first().id == t.id;
        }));
        const TransferModel done = queue->historyTransfers().first();
        EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
        EXPECT_TRUE(done.isResume);
        EXPECT_EQ(hashOf(local), hashOf(remote));
        EXPECT_FALSE(QFile::exists(part));
        QFile::remove(remote);
        QFile::remove(local);
    }
}

TEST_F(TransfersE2E, TwoDownloadsOfOneNameIntoOneFolderAtOnceArriveBothWhole)
{
    // Both downloads have to be active together, or they would not compete for the same local
    // name.
    queue->setMaxConcurrent(2);
    const QString stem = unique(QStringLiteral("same"));
    const QString name = stem + QStringLiteral(".bin");
    QStringList remotes;
    // Two remote folders let the same file name exist twice on the server.
    for (const char* folder : {"one", "two"}) {
        const QString remoteDir = home + QLatin1Char('/') + stem + QLatin1Char('-') + QLatin1String(folder);
        ASSERT_TRUE(QDir().mkpath(remoteDir));
        ::chmod(QFile::encodeName(remoteDir).constData(), 0755);
        remotes << remoteDir + QLatin1Char('/') + name;
        // remotes already holds the new path, so the files get 25165825 and 25165826 bytes with
        // seeds 1 and 2; swapped or mixed content fails the hash check.
        writeRandom(remotes.last(), 24 * 1024 * 1024 + remotes.size(), quint32(remotes.size()));
    }
    const QString localDir = dir.filePath(stem);
    ASSERT_TRUE(QDir().mkpath(localDir));
    // A partial file of some earlier download of that name is not theirs.
    const QString leftover = localDir + QLatin1Char('/') + name + QStringLiteral(".part");
    writeRandom(leftover, 4096, 99);
    const QByteArray leftoverHash = hashOf(leftover);
    QStringList ids;
    for (const QString& remote : remotes) {
        // Both transfers ask for the same local path; finding a free name is left to the queue.
        const TransferModel t = TransferModel::download(*clock, name, localDir + QLatin1Char('/') + name,
                                                        remote, server.id, QFileInfo(remote).size());
        ids << t.id;
        queue->enqueue(t);
    }
    ASSERT_TRUE(waitFor([&] { return queue->historyTransfers().size() == 2; }));
    QSet<QString> finalNames;
    const QList<TransferModel> history = queue->historyTransfers();
    for (int i = 0; i < 2; ++i) {
        // The order in the history need not match the order of enqueuing, so each transfer is
        // found by id to pair it with its own remote file.
        const auto done = std::find_if(history.begin(), history.end(),
                                       [&](const TransferModel& t) { return t.id == ids[i]; });
        ASSERT_NE(done, history.end());
        EXPECT_EQ(done->status, TransferStatus::completed) << done->errorMessage.value_or("").toStdString();
        // The path comes from the finished transfer, not from the request, because one of the two
        // was stored under another name.
        EXPECT_EQ(hashOf(done->localPath), hashOf(remotes[i])) << done->localPath.toStdString();
        finalNames << QFileInfo(done->localPath).fileName();
    }
    // A set, because either download may be the one that gets " (1)" before the extension.
    EXPECT_EQ(finalNames, QSet<QString>({name, stem + QStringLiteral(" (1).bin")}));
    EXPECT_EQ(hashOf(leftover), leftoverHash) << "the leftover is neither written nor taken";
    EXPECT_EQ(QDir(localDir).entryList({QStringLiteral("*.part")}, QDir::Files), QStringList{name + ".part"});
}

TEST_F(TransfersE2E, AFileThatGrowsDuringTheDownloadCompletesWithItsSizeAtOpen)
{
    const qint64 size = (1LL << 30) + 3;
    const QString name = unique(QStringLiteral("growing"));
    const QString remote = home + QLatin1Char('/') + name;
    writeSparse(remote, size, 7);
    // Hashed before the file grows: afterwards the remote file no longer matches what the download
    // should deliver.
    const QByteArray before = hashOf(remote);
    const QString local = dir.filePath(name);
    // The listing said less than the file holds when the download opens it.
    const TransferModel t = TransferModel::download(*clock, name, local, remote, server.id, size - 1000);
    queue->enqueue(t);
    // Progress above zero means the engine has opened the file and read from it, so the append
    // below falls after the open.
    ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].transferredBytes > 0; }));
    {
        QFile grow(remote);
        ASSERT_TRUE(grow.open(QIODevice::Append));
        grow.write(randomBytes(3 * 1024 * 1024));
    }
    // Twice the usual 120 s, as the whole gigabyte has to arrive before this ends.
    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }, 240000));
    const TransferModel done = queue->historyTransfers().first();
    EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
    // Enqueued with size - 1000 and grown by 3 MiB since, the transfer must report neither figure
    // but the 1073741827 bytes found at open.
    EXPECT_EQ(done.totalBytes, size);
    EXPECT_EQ(QFileInfo(local).size(), size);
    EXPECT_EQ(hashOf(local), before) << "the file as it was when the download opened it";
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    QFile::remove(remote);
    QFile::remove(local);
}

// The app quits right after a transfer was queued, before the queue's
// update reached anyone: the queue hands it over as it ends, and the next
// start brings the transfer back to be finished.
TEST_F(TransfersE2E, AQueueEndedBeforeItsUpdateWasDeliveredHandsItOverAndTheNextStartFinishesTheTransfer)
{
    const QString name = unique(QStringLiteral("quit"));
    const QString remote = home + QLatin1Char('/') + name;
    writeRandom(remote, 256 * 1024 + 1, 80);
    const TransferModel t =
        TransferModel::download(*clock, name, dir.filePath(name), remote, server.id, 256 * 1024 + 1);
    queue->enqueue(t);
    // No event loop has run since enqueue(), so the listener cannot have been called yet. A
    // waitFor or runFor before this line would defeat the test.
    ASSERT_EQ(last.count(t.id), 0u) << "the update is still on its way";
    queue.reset();
    ASSERT_EQ(last.count(t.id), 1u) << "the last update reaches the listener as the queue ends";

    // The new queue shares only `deps` with the old one, so what it knows of the transfer comes
    // from the saved box.
    restart();
    // The transfer comes back paused, so it needs the resume() below to run.
    ASSERT_EQ(queue->pausedTransfers().size(), 1);
    queue->resume(t.id);
    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }));
    const TransferModel done = queue->historyTransfers().first();
    EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
    EXPECT_EQ(hashOf(done.localPath), hashOf(remote));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    QFile::remove(remote);
}

namespace {

// Whether the download of that transfer went through one attempt only.
struct AttemptWatch
{
    // Statuses in the order they were delivered, repeats included; the tests count how often
    // `queued` occurs.
    QList<TransferStatus> seen;
    QMetaObject::Connection connection;
    AttemptWatch(TransferQueueService& queue, const QString& id)
    {
        // The watch has to be made before enqueue(), or the first `queued` update could be missed
        // and the count would be wrong.
        connection = QObject::connect(&queue, &TransferQueueService::transferUpdates,
                                      [this, id](const QList<TransferModel>& batch) {
                                          for (const TransferModel& u : batch) {
                                              if (u.id == id)
                                                  seen << u.status;
                                          }
                                      });
    }
    // The lambda holds `this` and the queue outlives the watch, so a connection left in place
    // would write into a destroyed object.
    ~AttemptWatch() { QObject::disconnect(connection); }
};

} // namespace

TEST_F(TransfersE2E, FailuresThatWaitingCannotChangeFailOnTheFirstAttemptWithAPlainText)
{
    // The expected messages below are compared word for word in English.
    queue->setLocale(QStringLiteral("en"));
    // A remote file the server's user may not read: the tests run as root
    // and the file is root's.
    const QString locked = home + QLatin1Char('/') + unique(QStringLiteral("locked"));
    // writeRandom ends by setting mode 0644, so the mode that locks the file has to be set after
    // it.
    writeRandom(locked, 4096, 3);
    ::chmod(QFile::encodeName(locked).constData(), 0000);
    struct Case
    {
        const char* name;
        QString remote;
        QString text;
    };
    const std::vector<Case> cases{
        {"not found", home + QStringLiteral("/no-such-file-here"),
         QStringLiteral("The file no longer exists.")},
        {"permission denied", locked,
         QStringLiteral("Permission denied: you may not read or write this file or folder.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = dir.filePath(QFileInfo(c.remote).fileName());
        const TransferModel t =
            TransferModel::download(*clock, QFileInfo(c.remote).fileName(), local, c.remote, server.id, 4096);
        AttemptWatch watch(*queue, t.id);
        queue->enqueue(t);
        // Waits for any finished state, so an unexpected outcome reaches the checks below instead
        // of running into the timeout.
        ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].isFinished(); }));
        const TransferModel failed = last[t.id];
        EXPECT_EQ(failed.status, TransferStatus::failed);
        EXPECT_EQ(failed.errorMessage, c.text);
        EXPECT_EQ(failed.retryCount, 0);
        // A retry would put the transfer back to `queued` and raise this count to 2, even if
        // retryCount were not updated.
        EXPECT_EQ(watch.seen.count(TransferStatus::queued), 1) << "queued once, never again for a retry";
        EXPECT_FALSE(QFile::exists(local));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0644);
    QFile::remove(locked);
}

TEST_F(TransfersE2E, AFullDiskFailsTheDownloadAtOnceAndFreesTheSpace)
{
    queue->setLocale(QStringLiteral("en"));
    const QString full = dir.filePath(QStringLiteral("full"));
    ASSERT_TRUE(QDir().mkpath(full));
    // Mounting needs privileges the test may lack. The skip returns here, before the remote file
    // is written, so nothing is left on the server.
    if (::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QString remote = home + QLatin1Char('/') + unique(QStringLiteral("small"));
    // 3 MiB into a file system of 1 MiB: the space must run out partway through the download.
    writeRandom(remote, 3 * 1024 * 1024, 4);
    const QString local = full + QLatin1Char('/') + QFileInfo(remote).fileName();
    const TransferModel t = TransferModel::download(*clock, QFileInfo(remote).fileName(), local, remote,
                                                    server.id, 3 * 1024 * 1024);
    AttemptWatch watch(*queue, t.id);
    queue->enqueue(t);
    // The result is kept rather than asserted here, because a failed ASSERT returns at once and
    // would leave the tmpfs mounted and the remote file in place.
    const bool finished = waitFor([&] { return last.count(t.id) && last[t.id].isFinished(); });
    // Listed before the unmount, since the contents of a tmpfs vanish with it.
    const QStringList left = QDir(full).entryList(QDir::Files);
    ::umount(QFile::encodeName(full).constData());
    QFile::remove(remote);
    ASSERT_TRUE(finished);
    EXPECT_EQ(last[t.id].status, TransferStatus::failed);
    EXPECT_EQ(last[t.id].errorMessage, QStringLiteral("There is not enough free space to store the file."));
    EXPECT_EQ(last[t.id].retryCount, 0);
    EXPECT_EQ(watch.seen.count(TransferStatus::queued), 1);
    EXPECT_TRUE(left.isEmpty()) << "the partial file goes and frees the disk: "
                                << left.join(", ").toStdString();
}
