// The transfer queue killed and started again, against the real engine and
// the local sshd: nothing is lost, nothing finished is done twice, and no
// file ends up holding anything but its source.

#include "e2e/transfers_e2e_fixture.h"

#include <sys/time.h>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

// Gives an empty string for a key that is missing or no string. A record without a partial path
// thus yields a file size of 0 in the polls below, instead of an error.
QString text(const nlohmann::ordered_json& record, const char* key)
{
    // Looked up with find, because `[]` on a const JSON object requires the key to be there.
    const auto it = record.find(key);
    return it == record.end() || !it->is_string() ? QString()
                                                  : QString::fromStdString(it->get<std::string>());
}

// The temporary files that uploads to `remote` leave beside it.
QStringList remoteTemporaries(const QString& remote)
{
    // Returns bare names such as "a.bin.17.part", so a caller that opens one has to put the folder
    // in front again.
    const QFileInfo target(remote);
    return QDir(target.absolutePath())
        .entryList({target.fileName() + QStringLiteral(".*.part")}, QDir::Files);
}

} // namespace

// A child process runs the queue and is killed midway, then a new queue in this process reads what
// the child had saved. One big and four small downloads and five uploads make the ten that are
// counted below.
TEST_F(TransfersE2E, AQueueKilledWhileTenTransfersRunOrWaitRestoresEveryOneAndCompletesThemAll)
{
    // The child owns the box from here on.
    queue.reset();
    const QString localDir = dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(localDir));
    // One download large enough to outlive the first save even over
    // loopback, four small ones, and five uploads, two of them over files
    // the server has already.
    const qint64 bigSize = (1LL << 30) + 5;
    const QString big = home + QLatin1Char('/') + unique(QStringLiteral("killed-big"));
    writeSparse(big, bigSize, 11);
    // The child takes each transfer as an argument: "get:" with the remote path, or "put:" with
    // the local and the remote path. The big one comes first.
    QStringList transfers{QStringLiteral("get:") + big};
    QStringList downloads{big};
    for (int i = 0; i < 4; ++i) {
        downloads << home + QLatin1Char('/') + unique(QStringLiteral("killed%1").arg(i));
        // Sizes and seeds differ for each file, 3,145,728 bytes and seed 20 for the first, so
        // content that ended up under another file's name would show in the hashes.
        writeRandom(downloads.last(), 3 * 1024 * 1024 + i, quint32(20 + i));
        transfers << QStringLiteral("get:") + downloads.last();
    }
    // The local path is first in each pair and the remote path second.
    QList<std::pair<QString, QString>> uploads;
    for (int i = 0; i < 5; ++i) {
        const QString name = unique(QStringLiteral("sent%1").arg(i));
        uploads.append({dir.filePath(name), home + QLatin1Char('/') + name});
        writeRandom(uploads.last().first, 2 * 1024 * 1024 + i, quint32(30 + i));
        // The first two targets exist already with 100,000 other bytes and belong to the server's
        // user, so these uploads have to replace a file.
        if (i < 2) {
            writeRandom(uploads.last().second, 100000, quint32(40 + i));
            giveToServerUser(uploads.last().second);
        }
        // Both paths go into one arg() call, so a "%2" inside the first path would not be taken
        // for a place to fill.
        transfers << QStringLiteral("put:%1:%2").arg(uploads.last().first, uploads.last().second);
    }
    QProcess child;
    startChild(child, localDir, transfers);
    // Kill it once the box shows the big one running with bytes on disk.
    const bool midway = waitFor(
        [&] {
            // Reads what the child has saved and not what it holds in memory, since the saved
            // state is all that outlives the kill.
            for (const auto& record : savedRecords()) {
                if (text(record, "remotePath") == big && record["status"] == "transferring" &&
                    QFileInfo(text(record, "partialPath")).size() > 0)
                    return true;
            }
            return false;
        },
        60000);
    ::kill(pid_t(child.processId()), SIGKILL);
    // The child must be gone before this process opens the box for its own queue.
    child.waitForFinished();
    // Checked only now, so that a wait that timed out does not leave the child running.
    ASSERT_TRUE(midway);
    // While the app was down, the big file was replaced by another of the
    // same size: what is on disk of the old one must not be continued. The
    // server states times in whole seconds and both files are mostly holes:
    // the replacement is dated later, as one written a while after would be.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(big).constData(), &before), 0);
    writeSparse(big, bigSize, 12);
    // The entries are access and modification time, both 60 seconds after the old file's. That is
    // well over the whole second in which the server states times, so the change can be seen.
    const timeval later[2] = {{before.st_mtime + 60, 0}, {before.st_mtime + 60, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(big).constData(), later), 0);

    restart();
    // Collected from both lists, since small transfers may have finished before the kill. As a set
    // of remote paths it counts a transfer restored twice only once.
    QSet<QString> restored;
    for (const TransferModel& t : queue->historyTransfers() + queue->pausedTransfers())
        restored << t.remotePath;
    EXPECT_EQ(restored.size(), 10) << "every transfer is restored, finished or not";
    for (const TransferModel& t : queue->pausedTransfers()) {
        // Uploads are left out: their local path is the source, which has to exist.
        if (t.direction == TransferDirection::download) {
            EXPECT_FALSE(QFile::exists(t.localPath)) << "nothing carries a final name before it is complete";
        }
    }
    // A copy, because resuming changes the list being walked. It cannot be empty, as the big
    // download was still running when the child was killed.
    const auto paused = queue->pausedTransfers();
    ASSERT_FALSE(paused.isEmpty());
    for (const TransferModel& t : paused)
        queue->resume(t.id);
    // The ten include those that finished before the kill, so each transfer must end up in the
    // history exactly once. The limit is four minutes.
    ASSERT_TRUE(waitFor([&] { return queue->historyTransfers().size() == 10; }, 240000));
    for (const TransferModel& t : queue->historyTransfers()) {
        SCOPED_TRACE(t.fileName.toStdString());
        EXPECT_EQ(t.status, TransferStatus::completed) << t.errorMessage.value_or("").toStdString();
        // Serves both directions, because the server's files lie on this machine too. For the big
        // file the remote hash is that of the replacement, so any bytes kept from the old one
        // would fail here.
        EXPECT_EQ(hashOf(t.localPath), hashOf(t.remotePath));
    }
    EXPECT_TRUE(QDir(localDir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    for (const auto& [local, remote] : uploads)
        EXPECT_TRUE(remoteTemporaries(remote).isEmpty()) << remote.toStdString();
    for (const TransferModel& t : queue->historyTransfers()) {
        if (t.direction == TransferDirection::download)
            QFile::remove(t.localPath);
    }
    for (const QString& remote : downloads)
        QFile::remove(remote);
    for (const auto& [local, remote] : uploads)
        QFile::remove(remote);
}

// The upload goes to a temporary file beside the target, so a kill must leave the old content, and
// the resumed upload must then replace it without losing its permissions.
TEST_F(TransfersE2E, AnUploadOverAFileKilledMidwayLeavesTheOldFileAndItsResumeReplacesIt)
{
    queue.reset();
    const QString name = unique(QStringLiteral("replaced"));
    const QString remote = home + QLatin1Char('/') + name;
    writeRandom(remote, 1024 * 1024, 50);
    giveToServerUser(remote);
    ::chmod(QFile::encodeName(remote).constData(), 0640);
    // Taken before the child starts, to compare with the file after the kill.
    const QByteArray old = hashOf(remote);
    const QString local = dir.filePath(name);
    writeSparse(local, (1LL << 30) + 9, 51);

    QProcess child;
    startChild(child, dir.path(), {QStringLiteral("put:%1:%2").arg(local, remote)});
    // Killed once the upload is saved as running and its bytes reach the
    // server.
    const bool midway = waitFor(
        [&] {
            // Both signs are needed: the record may be saved before a byte has arrived, and the
            // temporary file may have bytes before the record is saved.
            bool running = false;
            for (const auto& record : savedRecords())
                running = running || record["status"] == "transferring";
            const QStringList temporaries = remoteTemporaries(remote);
            return running && !temporaries.isEmpty() &&
                   QFileInfo(home + QLatin1Char('/') + temporaries.first()).size() > 0;
        },
        60000);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(midway);
    EXPECT_EQ(hashOf(remote), old) << "the file on the server is untouched until the new one is complete";

    restart();
    // An upload cut off by the kill comes back as paused and waits for resume() instead of going
    // on by itself.
    ASSERT_EQ(queue->pausedTransfers().size(), 1);
    const TransferModel t = queue->pausedTransfers().first();
    queue->resume(t.id);
    // The history was empty after the restart, so any entry in it is this upload.
    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }, 240000));
    const TransferModel done = queue->historyTransfers().first();
    EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
    EXPECT_EQ(hashOf(remote), hashOf(local));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(remote).constData(), &st), 0);
    // The mask drops the file type: a regular file's mode 0100640 becomes 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";
    EXPECT_TRUE(remoteTemporaries(remote).isEmpty());
    QFile::remove(remote);
}

// Pauses an upload past 45 percent, then takes the first byte count of the resumed run as proof
// that it did not begin again at 0.
TEST_F(TransfersE2E, APausedUploadResumesFromWhatTheServerAcknowledged)
{
    const QString name = unique(QStringLiteral("paused-up"));
    const QString remote = home + QLatin1Char('/') + name;
    const QString local = dir.filePath(name);
    const qint64 size = (1LL << 30) + 13;
    writeSparse(local, size, 60);
    const TransferModel t = TransferModel::upload(*clock, name, local, remote, server.id, size);
    queue->enqueue(t);
    // For 1,073,741,837 bytes the limit is 483,183,826, far enough in that a resume from there is
    // easily told from a fresh start.
    ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].transferredBytes > size * 45 / 100; }));
    queue->pause(t.id);
    // Checked without a wait, since pause() has to move the transfer at once. An upload that had
    // already finished would fail here.
    ASSERT_EQ(queue->pausedTransfers().size(), 1) << "paused before it completed";
    qint64 resumedAt = -1;
    auto watch = QObject::connect(
        queue.get(), &TransferQueueService::transferUpdates, [&](const QList<TransferModel>& batch) {
            for (const TransferModel& u : batch) {
                // Only the first running update of the resumed transfer is kept. Later ones would
                // rise past the limit even if it had begun at 0.
                if (u.id == t.id && u.isResume && resumedAt < 0 && u.status == TransferStatus::transferring)
                    resumedAt = u.transferredBytes;
            }
        });
    queue->resume(t.id);
    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }, 240000));
    QObject::disconnect(watch);
    EXPECT_EQ(queue->historyTransfers().first().status, TransferStatus::completed);
    // 40 percent is 429,496,734 bytes. The five points below the pause limit leave room for a
    // resume point slightly behind the last count shown.
    EXPECT_GT(resumedAt, size * 40 / 100) << "the resume continues what the server acknowledged";
    EXPECT_EQ(hashOf(remote), hashOf(local));
    EXPECT_TRUE(remoteTemporaries(remote).isEmpty());
    QFile::remove(remote);
}

// The completion must already be saved when the child exits, or the restarted queue would bring
// the download back as unfinished.
TEST_F(TransfersE2E, AnAppKilledRightAfterACompletionDoesNotDownloadItAgain)
{
    queue.reset();
    const QString localDir = dir.filePath(QStringLiteral("done"));
    ASSERT_TRUE(QDir().mkpath(localDir));
    const QString remote = home + QLatin1Char('/') + unique(QStringLiteral("finished"));
    writeRandom(remote, 3 * 1024 * 1024, 70);
    QProcess child;
    startChild(child, localDir, {QStringLiteral("--exit-on-completion"), QStringLiteral("get:") + remote});
    // No signal is sent here. The child ends by itself, and exit code 0 is required before its
    // saved state is looked at.
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);

    restart();
    EXPECT_TRUE(queue->pausedTransfers().isEmpty()) << "nothing comes back to be done again";
    ASSERT_EQ(queue->historyTransfers().size(), 1);
    const TransferModel done = queue->historyTransfers().first();
    EXPECT_EQ(done.status, TransferStatus::completed);
    EXPECT_EQ(hashOf(done.localPath), hashOf(remote));
    // The folder must hold exactly this one file, which rules out a second copy under another name
    // as well as a partial file.
    EXPECT_EQ(QDir(localDir).entryList(QDir::Files), QStringList{QFileInfo(remote).fileName()});
    QFile::remove(remote);
}
