// An upload stopped midway and continued: through pause, failure and Retry,
// and a killed app, against the real engine and sshd behind
// tests/servers/tcp_proxy.py. The proxy holds the server's answers once half
// the file was sent, so every upload is surely stopped midway, and cuts the
// connection on request (a network outage).

#include "e2e/transfers_e2e_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

// What happens to the local file between the stop and the continuation. Only `none` may continue
// from the server's bytes; the others must start again at 0.
enum class Change
{
    none,
    bigger,
    smaller,
    sameSizeLater,
    // The size is the same and the time differs by a single nanosecond, so a comparison in whole
    // seconds would miss the change.
    sameSizeSameSecond,
    // Unchanged, but its record was saved before the file was recorded.
    unrecorded
};
// How the upload is interrupted, which also decides how it goes on: retry() after a failure,
// resume() after a pause or a kill.
enum class Stop
{
    pause,
    failure,
    kill
};

const char* nameOf(Change c)
{
    switch (c) {
    case Change::none:
        return "unchanged";
    case Change::bigger:
        return "bigger";
    case Change::smaller:
        return "smaller";
    case Change::sameSizeLater:
        return "same size, a minute later";
    case Change::sameSizeSameSecond:
        return "same size, same second";
    case Change::unrecorded:
        return "unchanged, not recorded";
    }
    // The switch has no default, so a value without a case of its own ends up here.
    return "?";
}

const char* nameOf(Stop s)
{
    switch (s) {
    case Stop::pause:
        return "pause";
    case Stop::failure:
        return "failure + Retry";
    case Stop::kill:
        return "kill + resume";
    }
    return "?";
}

timespec modifiedOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    // Keeps the nanoseconds, which the same-second case needs. If stat fails, the zeroed struct
    // gives a time of 0.
    return st.st_mtim;
}

// Sets access and modification time alike. A failed assertion ends only this helper and not the
// test that called it.
void setModified(const QString& path, timespec when)
{
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Rewrites the file in place (its inode stays) with other random bytes.
void rewriteInPlace(const QString& path, qint64 size, quint32 seed)
{
    // ReadWrite opens without truncating, so the file stays the same one and its old bytes remain
    // until they are overwritten.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QRandomGenerator gen{seed};
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // Writes in steps of 1 MiB with a shorter last one: 8,388,613 bytes are eight full chunks and
    // then 5 bytes.
    for (qint64 at = 0; at < size; at += chunk.size()) {
        gen.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - at));
    }
    // Cuts off the old tail. Without it, a file rewritten to a third would keep its former length.
    ASSERT_TRUE(f.resize(size));
}

// Puts a proxy between the engine and sshd. A test starts it, lets an upload run into the held
// answers, and then steers it by creating or removing the release and cut files.
class UploadSourceE2E : public TransfersE2E
{
protected:
    void TearDown() override
    {
        // Goes before the base class, so that the proxy is gone before the fixture's own cleanup.
        stopProxy();
        TransfersE2E::TearDown();
    }

    // sshd behind a new proxy that holds its answers once a connection's
    // client sent `holdAfter` bytes, until the release file exists; the
    // saved server points at it.
    void startProxy(qint64 holdAfter)
    {
        stopProxy();
        // The number gives each proxy its own file names, so a release file left by the last round
        // does not open the new proxy from the start.
        const QString n = QString::number(++proxies);
        release = dir.filePath(QStringLiteral("release-") + n);
        cut = dir.filePath(QStringLiteral("cut-") + n);
        proxy = std::make_unique<QProcess>();
        proxy->start(QStringLiteral("/usr/bin/python3"),
                     {env.at(QStringLiteral("SERVERS_DIR")) + QStringLiteral("/tcp_proxy.py"),
                      env.at(QStringLiteral("SSH_PORT")), QStringLiteral("--hold-replies-after"),
                      QString::number(holdAfter), QStringLiteral("--release-file"), release,
                      QStringLiteral("--cut-file"), cut});
        // The proxy's first line of output is its port, so waiting for output also waits until it
        // has started.
        ASSERT_TRUE(proxy->waitForReadyRead(20000)) << proxy->readAllStandardError().toStdString();
        // Text that is no number gives 0, which the next assertion catches.
        server.port = QString::fromUtf8(proxy->readLine()).trimmed().toInt();
        ASSERT_GT(server.port, 0);
        auto repository = container.read(serversRepositoryProvider.ref());
        // Saved again with the new port, because the queue finds the server through its saved
        // record. Trust is then set up for this port too.
        runTask(repository->saveServer(server));
        trustServer(*realEngineApi());
    }
    void stopProxy()
    {
        // Makes the call harmless when no proxy runs, as at the first start and in a second stop.
        if (!proxy)
            return;
        proxy->kill();
        proxy->waitForFinished();
        proxy.reset();
    }
    // Creates an empty file. The proxy goes by whether the file is there and not by what it holds.
    static void touch(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Null while no proxy runs.
    std::unique_ptr<QProcess> proxy;
    QString release;
    // The outage lasts as long as this file exists, so a test has to remove it before a transfer
    // can connect again.
    QString cut;
    int proxies = 0;
};

} // namespace

// Each way an upload stops, with its local file changed in each way before
// it continues: the server ends with exactly the file as it is now. An
// unchanged file continues from what the server holds.
TEST_F(UploadSourceE2E, AnUploadContinuesOnlyWhileItsLocalFileIsTheOneItStartedWith)
{
    constexpr qint64 kSize = 24LL << 20;
    quint32 seed = 100;
    // 16 rounds: three stops with six changes each, less the two that are skipped. Seeds run from
    // 101 to 116, and the rewrites add 1000, so old and new content never share one.
    for (const Stop stop : {Stop::pause, Stop::failure, Stop::kill}) {
        for (const Change change : {Change::none, Change::bigger, Change::smaller, Change::sameSizeLater,
                                    Change::sameSizeSameSecond, Change::unrecorded}) {
            // Leaving out the stamp means editing the saved records while no queue runs, which
            // only the kill allows.
            if (change == Change::unrecorded && stop != Stop::kill)
                continue;
            SCOPED_TRACE(std::string(nameOf(stop)) + ", " + nameOf(change));
            ++seed;
            // Answers stop after 12,582,912 sent bytes, so the acknowledged count stays short of
            // the 25,165,824 that the file has.
            startProxy(kSize / 2);
            const QString name = unique(QStringLiteral("source"));
            const QString remote = home + QLatin1Char('/') + name;
            const QString local = dir.filePath(name);
            writeRandom(local, kSize, seed);
            const timespec before = modifiedOf(local);

            QString id;
            if (stop == Stop::kill) {
                queue.reset();
                QProcess child;
                startChild(child, dir.path(), {QStringLiteral("put:%1:%2").arg(local, remote)});
                // Killed once its acknowledged bytes are saved.
                const bool midway = waitFor([&] {
                    // Waits for a saved count above 0. With 0 saved, even an unchanged file would
                    // have nothing to continue from.
                    for (const auto& record : savedRecords()) {
                        if (record["status"] == "transferring" &&
                            record["transferredBytes"].get<qint64>() > 0)
                            return true;
                    }
                    return false;
                });
                ::kill(pid_t(child.processId()), SIGKILL);
                child.waitForFinished();
                ASSERT_TRUE(midway);
                // Done after the child has ended and before the restart, so that neither queue
                // overwrites the edited records.
                if (change == Change::unrecorded) {
                    auto records = nlohmann::ordered_json::array();
                    // A copy of each record, since the stamp is erased from it before it goes into
                    // the new list.
                    for (auto record : savedRecords()) {
                        record.erase("sourceStamp");
                        records.push_back(record);
                    }
                    boxes->box(QLatin1String(TransfersBox::name))
                        .putString(QStringLiteral("transfers"), QString::fromStdString(records.dump()));
                }
                restart();
                ASSERT_EQ(queue->pausedTransfers().size(), 1);
                // The child created this transfer, so its id is known only from the restored
                // record.
                id = queue->pausedTransfers().first().id;
            } else {
                TransferModel t = TransferModel::upload(*clock, name, local, remote, server.id, kSize);
                // Without this the cut would lead to automatic retries, and the transfer would not
                // reach the failed state awaited below.
                t.retryOnFailure = false;
                id = t.id;
                queue->enqueue(t);
                ASSERT_TRUE(waitFor([&] { return last.count(id) && last[id].transferredBytes > 0; }));
                if (stop == Stop::pause) {
                    queue->pause(id);
                    ASSERT_EQ(queue->pausedTransfers().size(), 1);
                } else {
                    touch(cut);
                    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }));
                    ASSERT_EQ(queue->historyTransfers().first().status, TransferStatus::failed);
                    // Ends the outage, so that the later retry can connect.
                    QFile::remove(cut);
                }
            }

            // Runs while the upload is stopped, in all three ways of stopping.
            switch (change) {
            case Change::none:
            case Change::unrecorded:
                break;
            case Change::bigger:
                // 25,165,824 + 3,145,728 + 7 = 28,311,559 bytes.
                rewriteInPlace(local, kSize + (3 << 20) + 7, seed + 1000);
                break;
            case Change::smaller:
                rewriteInPlace(local, kSize / 3 + 5, seed + 1000);
                break;
            case Change::sameSizeLater:
                rewriteInPlace(local, kSize, seed + 1000);
                // Set by hand, as the rewrite has just stamped the file with the present time.
                setModified(local, {before.tv_sec + 60, before.tv_nsec});
                break;
            case Change::sameSizeSameSecond:
                rewriteInPlace(local, kSize, seed + 1000);
                // Wraps at a full second: 999,999,999 becomes 0 and not an invalid 1,000,000,000.
                // The time may go back by this, but it still differs and the second stays the
                // same.
                setModified(local, {before.tv_sec, (before.tv_nsec + 1) % 1000000000});
                break;
            }

            // Before the upload goes on, or the proxy would hold back its answers once more.
            touch(release);
            // The smallest count reported while running, with -1 for none yet. A run that reports
            // 12 MiB and then 14 MiB gives 12 MiB; one that starts over gives 0.
            qint64 lowest = -1;
            auto watch = QObject::connect(
                queue.get(), &TransferQueueService::transferUpdates, [&](const QList<TransferModel>& batch) {
                    for (const TransferModel& u : batch) {
                        if (u.id == id && u.status == TransferStatus::transferring)
                            lowest = lowest < 0 ? u.transferredBytes : std::min(lowest, u.transferredBytes);
                    }
                });
            if (stop == Stop::failure)
                queue->retry(id);
            else
                queue->resume(id);
            // After a failure this relies on retry() having taken the failed entry out of the
            // history. Otherwise the wait would end at once on the old result.
            ASSERT_TRUE(waitFor([&] {
                const QList<TransferModel> history = queue->historyTransfers();
                return !history.isEmpty() && history.first().id == id;
            }));
            QObject::disconnect(watch);
            const TransferModel done = queue->historyTransfers().first();
            EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
            EXPECT_EQ(hashOf(remote).toHex(), hashOf(local).toHex())
                << "the server holds the file as it is now";
            // The unrecorded case falls under the else branch: its file is unchanged, but without
            // a stamp nothing shows that.
            if (change == Change::none)
                EXPECT_GT(lowest, 0) << "an unchanged file continues";
            else
                EXPECT_EQ(lowest, 0) << "a file not known to be the same is sent again from its first byte";
            QFile::remove(remote);
            QFile::remove(local);
            // The next round waits for a history that is not empty, so this round's entry must not
            // stay.
            queue->clearHistory();
        }
    }
}

// An outage in the middle of an upload, long enough that the automatic
// retries fail to reconnect: once the network is back, the upload continues
// from what the server acknowledged before the outage.
TEST_F(UploadSourceE2E, AnUploadKeepsWhatTheServerAcknowledgedThroughAnOutage)
{
    constexpr qint64 kSize = 24LL << 20;
    // Answers are held after 18,874,368 bytes, above the 11,324,620 awaited below, so the upload
    // gets that far but cannot finish.
    startProxy(kSize * 3 / 4);
    const QString name = unique(QStringLiteral("outage"));
    const QString remote = home + QLatin1Char('/') + name;
    const QString local = dir.filePath(name);
    writeRandom(local, kSize, 200);
    const TransferModel t = TransferModel::upload(*clock, name, local, remote, server.id, kSize);
    queue->enqueue(t);
    ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].transferredBytes > kSize * 45 / 100; }));

    qint64 lowest = -1;
    auto watch = QObject::connect(
        queue.get(), &TransferQueueService::transferUpdates, [&](const QList<TransferModel>& batch) {
            for (const TransferModel& u : batch) {
                // Counts waiting states as well as running ones, so a drop to 0 while the transfer
                // is queued for a retry would show too.
                if (u.id == t.id && !u.isFinished())
                    lowest = lowest < 0 ? u.transferredBytes : std::min(lowest, u.transferredBytes);
            }
        });
    touch(cut);
    // The first retry found the network still down.
    ASSERT_TRUE(
        waitFor([&] { return last[t.id].retryCount >= 2 && last[t.id].status == TransferStatus::queued; }));
    // The network comes back first and the answers are released next, so a later automatic retry
    // can connect and finish without a call from the test.
    QFile::remove(cut);
    touch(release);
    ASSERT_TRUE(waitFor([&] { return !queue->historyTransfers().isEmpty(); }));
    QObject::disconnect(watch);
    const TransferModel done = queue->historyTransfers().first();
    EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
    EXPECT_EQ(hashOf(remote), hashOf(local));
    // The limit is 10,066,329 bytes, slightly under the count seen before the cut, to allow for
    // progress that was shown but not kept.
    EXPECT_GT(lowest, kSize * 40 / 100) << "the upload never falls back below what the server acknowledged";
    QFile::remove(remote);
}
