// The transfer queue against the real engine and the SFTP, FTP and FTPS
// test servers: a cancelled transfer retried at once completes whole, and
// what a transfer leaves behind goes when the user no longer wants it, on
// this machine and on the server.

#include "e2e/transfers_e2e_fixture.h"

#include "features/transfers/services/transfer_files.h"

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

// A saved server of the test servers and where its files lie on this
// machine: the FTP server serves its own folder as "/".
struct Peer
{
    ServerModel server;
    QString remoteDir; // as the server names it
    QString diskDir;   // the same folder here

    // An empty remoteDir gives "/" and the name, a path from the server's root, which is what the
    // FTP peer needs.
    QString remote(const QString& name) const { return remoteDir + QLatin1Char('/') + name; }
    QString disk(const QString& name) const { return diskDir + QLatin1Char('/') + name; }
    // The temporary files that uploads of `name` leave beside it.
    QStringList temporaries(const QString& name) const
    {
        // With the name "a.bin" this finds "a.bin.17.part" but not "a.bin" itself. The name
        // becomes part of a wildcard pattern, so a `*`, `?` or `[` in it would match as a pattern.
        return QDir(diskDir).entryList({name + QStringLiteral(".*.part")}, QDir::Files);
    }
};

// Adds to the fixture a server for each protocol and the means to plant and find leftovers. Tests
// that plant records end the queue first, call saveRecords, then call restart, so that the new
// queue reads them.
class TransfersLeftoversE2E : public TransfersE2E
{
protected:
    // SFTP uses the fixture's own server as it is. For the others a copy is saved under a new id
    // with its password, then connected to once so that its key or certificate can be trusted.
    // Each such call saves one more server.
    Peer peer(Protocol protocol)
    {
        if (protocol == Protocol::sftp)
            return Peer{server, home, home};
        ServerModel s = server;
        // The copy needs an id of its own, or saving it would be saving over the SFTP server that
        // it was copied from.
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("e2e ") + protocolName(protocol);
        s.protocol = protocol;
        s.port = env.at(protocol == Protocol::ftps ? "FTPS_PORT" : "FTP_PORT").toInt();
        // Transfers name their server by id alone, so the record and its password have to be saved
        // before anything is enqueued.
        auto repository = container.read(serversRepositoryProvider.ref());
        runTask(repository->saveServerWithPassword(s, env.at("PASSWORD"), std::nullopt));
        const bridge::ConnectionArgs args{
            s.host,       s.port,      protocolName(protocol), s.username, env.at("PASSWORD"),
            std::nullopt, std::nullopt};
        // This connection is made for its refusal: the code and details of a failure are what the
        // trust challenge is built from. A connection that succeeds needs no further step.
        const auto result = runTask(realEngineApi()->testConnection(args));
        if (!result.success) {
            // A failure that is no question of trust gives no challenge. The test is then marked
            // failed with the engine's message, but the peer is still returned.
            const auto challenge = TrustChallenge::fromParts(result.code, result.details);
            EXPECT_TRUE(challenge) << result.message.toStdString();
            if (challenge) {
                auto trusted = container.read(trustedHostsServiceProvider.ref());
                runTask(trusted->trust(challenge->host, challenge->port, challenge->trustKind(),
                                       challenge->fingerprint, challenge->label()));
            }
        }
        // FTPS names files by the same absolute paths as this machine. The FTP server does not, so
        // its remoteDir is empty while diskDir points at the folder it serves.
        if (protocol == Protocol::ftps)
            return Peer{s, home, home};
        return Peer{s, QString(), env.at("RUN_DIR") + QStringLiteral("/pyftpd-home")};
    }

    // The partial files in this test's folder.
    QStringList localPartials()
    {
        // Looks in the folder itself and not below it, so a partial file in a subfolder such as
        // "downloads" is not listed here.
        return QDir(dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files);
    }

    // Saves these records as the box's whole content, as an earlier run left it.
    void saveRecords(const QList<TransferModel>& records)
    {
        // Starts as an array, so that an empty list of records is saved as "[]" and not as "null".
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TransferModel& t : records)
            list.push_back(t.toJson());
        // Replaces the whole value under this key. A queue still running could save its own list
        // over it, so callers reset the queue before this.
        boxes->box(QLatin1String(TransfersBox::name))
            .putString(QStringLiteral("transfers"), QString::fromStdString(list.dump()));
    }
};

} // namespace

// Each protocol is tried in both directions. The retry starts while the stopped call may still
// hold the temporary file, so the checks look for mixed content as well as for leftovers.
TEST_F(TransfersLeftoversE2E, ACancelledTransferRetriedBeforeItsStoppedCallEndedCompletesWhole)
{
    struct Case
    {
        const char* name;
        Protocol protocol;
        TransferDirection direction;
    };
    const Case cases[] = {
        {"sftp download", Protocol::sftp, TransferDirection::download},
        {"sftp upload", Protocol::sftp, TransferDirection::upload},
        {"ftp download", Protocol::ftp, TransferDirection::download},
        {"ftp upload", Protocol::ftp, TransferDirection::upload},
        {"ftps download", Protocol::ftps, TransferDirection::download},
        {"ftps upload", Protocol::ftps, TransferDirection::upload},
    };
    // Raised before each use, so the cases write seeds 501 to 506 and no case can pass with the
    // bytes of an earlier one.
    quint32 seed = 500;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Peer p = peer(k.protocol);
        // 50,331,661 bytes: long enough to be caught while running, and the odd 13 bytes make the
        // last block a short one.
        const qint64 size = 48 * 1024 * 1024 + 13;
        const QString name = unique(QStringLiteral("again"));
        const QString local = dir.filePath(name);
        const bool download = k.direction == TransferDirection::download;
        // The source goes to the sending side: the server's folder for a download, this test's
        // folder for an upload.
        writeRandom(download ? p.disk(name) : local, size, ++seed);
        const TransferModel t =
            download ? TransferModel::download(*clock, name, local, p.remote(name), p.server.id, size)
                     : TransferModel::upload(*clock, name, local, p.remote(name), p.server.id, size);
        // Cancelled and retried in one turn of the event loop as soon as its
        // engine call runs: the stopped call cannot have ended in between.
        bool retried = false;
        // The handler holds references to locals of this round, so it must be disconnected before
        // the round ends.
        const auto connection = QObject::connect(
            queue.get(), &TransferQueueService::transferUpdates, [&](const QList<TransferModel>& batch) {
                for (const TransferModel& u : batch) {
                    if (u.id != t.id || retried || u.status != TransferStatus::transferring)
                        continue;
                    // Set before the two calls, because they may send updates themselves and the
                    // handler would then cancel the retried transfer again.
                    retried = true;
                    queue->cancel(t.id);
                    queue->retry(t.id);
                }
            });
        queue->enqueue(t);
        // An idle queue is not enough: before the first update nothing has been retried yet, and
        // the history still holds the earlier cases. Hence the flag and the comparison of the
        // newest entry's id.
        const bool ended = waitFor([&] {
            return retried && queue->activeTransfers().isEmpty() && queue->queuedTransfers().isEmpty() &&
                   !queue->historyTransfers().isEmpty() && queue->historyTransfers().first().id == t.id;
        });
        // Comes before the assertion, which would leave the function with the handler still
        // connected to dead locals.
        QObject::disconnect(connection);
        ASSERT_TRUE(ended);
        const TransferModel done = queue->historyTransfers().first();
        EXPECT_EQ(done.status, TransferStatus::completed) << done.errorMessage.value_or("").toStdString();
        // The path of a finished download is taken from its record, which says where the file was
        // really put.
        const QString arrived = download ? done.localPath : p.disk(name);
        EXPECT_EQ(QFileInfo(arrived).size(), size);
        EXPECT_EQ(hashOf(arrived), hashOf(download ? p.disk(name) : local)) << "byte for byte";
        EXPECT_EQ(localPartials(), QStringList{});
        EXPECT_EQ(p.temporaries(name), QStringList{});
        QFile::remove(p.disk(name));
        QFile::remove(local);
    }
}

// Goes through the ways a transfer stops being wanted: cancelled while it writes, failed before it
// wrote, aged out of the history, and removed from it. The blocks share one queue, so the history
// grows from one to the next.
TEST_F(TransfersLeftoversE2E, WhatTheUserNoLongerWantsLeavesNoPartialFileOnEitherSide)
{
    queue->setLocale(QStringLiteral("en"));
    const Peer p = peer(Protocol::sftp);
    // 268,435,461 bytes, so that the transfer is still under way when the polling first sees bytes
    // on disk and cancels it.
    const qint64 big = 256LL * 1024 * 1024 + 5;

    {
        SCOPED_TRACE("download cancelled while it writes");
        const QString name = unique(QStringLiteral("cancel-down"));
        writeRandom(p.disk(name), big, 1);
        const TransferModel t =
            TransferModel::download(*clock, name, dir.filePath(name), p.remote(name), server.id, big);
        queue->enqueue(t);
        // The path is empty until the transfer has a partial file, and the size is 0 until it
        // writes. Both are awaited, so that the cancel meets a file with content.
        ASSERT_TRUE(
            waitFor([&] { return !partialOf(t.id).isEmpty() && QFileInfo(partialOf(t.id)).size() > 0; }));
        // Kept before the cancel, since the cancelled record no longer names its partial file.
        const QString part = partialOf(t.id);
        queue->cancel(t.id);
        // Waited for, because the file may go only after cancel() has returned and the engine call
        // has ended.
        EXPECT_TRUE(waitFor([&] { return !QFile::exists(part); })) << "the partial file goes";
        EXPECT_EQ(queue->historyTransfers().first().status, TransferStatus::cancelled);
        EXPECT_FALSE(queue->historyTransfers().first().partialPath);
        EXPECT_FALSE(QFile::exists(dir.filePath(name)));
        QFile::remove(p.disk(name));
    }
    {
        SCOPED_TRACE("upload cancelled while it writes");
        const QString name = unique(QStringLiteral("cancel-up"));
        writeRandom(dir.filePath(name), big, 2);
        const TransferModel t =
            TransferModel::upload(*clock, name, dir.filePath(name), p.remote(name), server.id, big);
        queue->enqueue(t);
        // The name on the server is the final name, the transfer's id and ".part": "a.bin" with id
        // 17 is written as "a.bin.17.part".
        const QString temporary = p.disk(name) + QLatin1Char('.') + t.id + QStringLiteral(".part");
        // The history already holds the cancelled download, so a second entry means that this
        // upload has ended. The wait then stops early, and the next assertion tells the two
        // outcomes apart.
        ASSERT_TRUE(
            waitFor([&] { return QFileInfo(temporary).size() > 0 || queue->historyTransfers().size() > 1; }));
        ASSERT_TRUE(QFile::exists(temporary)) << "the upload ended before it could be cancelled";
        queue->cancel(t.id);
        EXPECT_TRUE(waitFor([&] { return !QFile::exists(temporary); }))
            << "its temporary file on the server goes";
        // The bytes went to the temporary name, so a cancelled upload must not show up under its
        // final one.
        EXPECT_FALSE(QFile::exists(p.disk(name)));
        EXPECT_EQ(p.temporaries(name), QStringList{});
    }
    {
        SCOPED_TRACE("downloads that never wrote: not found, permission denied");
        const QString locked = unique(QStringLiteral("locked"));
        writeRandom(p.disk(locked), 4096, 3);
        ::chmod(QFile::encodeName(p.disk(locked)).constData(), 0000);
        // The first name is never created on the server. The second exists with mode 0000, so the
        // server finds it but may not read it.
        for (const QString& name : {unique(QStringLiteral("missing")), locked}) {
            const TransferModel t =
                TransferModel::download(*clock, name, dir.filePath(name), p.remote(name), server.id, 4096);
            queue->enqueue(t);
            // The count is checked first, since `last[t.id]` would insert an empty entry for a
            // transfer that has sent no update yet.
            ASSERT_TRUE(waitFor([&] { return last.count(t.id) && last[t.id].isFinished(); }));
            EXPECT_EQ(last[t.id].status, TransferStatus::failed);
            EXPECT_FALSE(last[t.id].partialPath);
        }
        EXPECT_EQ(localPartials(), QStringList{}) << "no empty partial file is left";
        ::chmod(QFile::encodeName(p.disk(locked)).constData(), 0644);
        QFile::remove(p.disk(locked));
    }

    // Failed transfers whose partial files an earlier run kept for a retry:
    // they go when their record leaves the history, by age at the next start
    // or by hand.
    queue.reset();
    // Read from the fixture's clock, the one the records are made with, so that ages are measured
    // against the same time.
    const Timestamp now = Timestamp::fromMicrosecondsSinceEpoch(clock->nowMicros());
    struct Kept
    {
        TransferModel record;
        QString leftover; // where its partial file lies here
    };
    QList<Kept> kept;
    // The order of the loops sets the indices used below: 0 is the aged download, 1 the aged
    // upload, 2 the download removed by hand and 3 the upload removed by hand.
    for (const bool old : {true, false}) {
        for (const bool download : {true, false}) {
            const QString name = unique(old ? QStringLiteral("aged") : QStringLiteral("removed"));
            TransferModel t = download ? TransferModel::download(*clock, name, dir.filePath(name),
                                                                 p.remote(name), server.id, 1000)
                                       : TransferModel::upload(*clock, name, dir.filePath(name),
                                                               p.remote(name), server.id, 1000);
            // Made to look like a transfer that broke off after 600 of its 1000 bytes, which
            // matches the 600 bytes written to its leftover.
            t.status = TransferStatus::failed;
            t.startedAt = now;
            t.transferredBytes = 600;
            // 40 days are 3,456,000,000,000 microseconds. The LL keeps the product from
            // overflowing an int.
            t.completedAt =
                old ? Timestamp::fromMicrosecondsSinceEpoch(clock->nowMicros() - 40LL * 24 * 3600 * 1000000)
                    : now;
            QString leftover;
            if (download) {
                const TransferFiles::Partial partial = TransferFiles::createPartial(t.localPath, t.id);
                writeRandom(partial.path, 600, 7);
                t.partialPath = partial.path;
                // Taken after the bytes are written, so that it describes the file as the
                // restarted queue will find it.
                t.partialFileId = *TransferFiles::identityOf(partial.path);
                leftover = partial.path;
            } else {
                // An upload's leftover lies on the server, under the name the upload would have
                // given it. The record has no path for it, so the queue has to derive the name
                // from the remote path and the id.
                leftover = p.disk(name) + QLatin1Char('.') + t.id + QStringLiteral(".part");
                writeRandom(leftover, 600, 8);
                // The test wrote this file itself, so it is handed over to stand as one that the
                // server's user had written.
                giveToServerUser(leftover);
            }
            kept << Kept{t, leftover};
        }
    }
    QList<TransferModel> records;
    for (const Kept& k : kept)
        records << k.record;
    saveRecords(records);
    restart();
    // The aged ones (the first two) go at start; the others stay for a retry.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(kept[0].leftover) && !QFile::exists(kept[1].leftover); }))
        << "aged out at start, on both sides";
    EXPECT_TRUE(QFile::exists(kept[2].leftover));
    EXPECT_TRUE(QFile::exists(kept[3].leftover));
    // Both aged records have left the history and both recent ones are still in it, one for each
    // direction.
    ASSERT_EQ(queue->historyTransfers().size(), 2);
    // For the upload this has to reach the server too, so both removals are waited for below.
    queue->removeFromHistory(kept[2].record.id);
    queue->removeFromHistory(kept[3].record.id);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(kept[2].leftover) && !QFile::exists(kept[3].leftover); }))
        << "removed by hand, on both sides";
}

// Two files come from createPartial and one is written directly under a similar name. Only the
// app's own file without a record may go.
TEST_F(TransfersLeftoversE2E, AStartRemovesPartialFilesThisAppMadeForTransfersItHasNoRecordOf)
{
    // An earlier run ended right after creating partial files: one for a
    // transfer whose record was saved, one for a transfer whose record was
    // not. A partial file of another program stays whatever its name.
    queue.reset();
    const QString folder = dir.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The test creates neither remote file, as nothing is transferred here: what counts is what
    // the start does with the files on disk.
    const TransferModel recorded =
        TransferModel::download(*clock, QStringLiteral("kept.bin"), folder + QStringLiteral("/kept.bin"),
                                home + QStringLiteral("/kept.bin"), server.id, 1000);
    const TransferModel unrecorded =
        TransferModel::download(*clock, QStringLiteral("lost.bin"), folder + QStringLiteral("/lost.bin"),
                                home + QStringLiteral("/lost.bin"), server.id, 1000);
    // The record is const and never gets this path, as if the app had ended before saving it. What
    // ties the file to its transfer is the id given to createPartial.
    const QString recordedPart = TransferFiles::createPartial(recorded.localPath, recorded.id).path;
    const QString unrecordedPart = TransferFiles::createPartial(unrecorded.localPath, unrecorded.id).path;
    writeRandom(unrecordedPart, 300, 9);
    // Has the same shape of name as the app's partial files, so a start that went by the name
    // alone would delete it.
    const QString foreign = folder + QStringLiteral("/other.bin.1234.part");
    writeRandom(foreign, 300, 10);
    saveRecords({recorded});
    restart();
    // Checked without waiting: the removal has to be done by the time restart() returns.
    EXPECT_FALSE(QFile::exists(unrecordedPart));
    EXPECT_TRUE(QFile::exists(recordedPart)) << "its record continues it";
    EXPECT_TRUE(QFile::exists(foreign));
    // A transfer that was saved before it ran comes back as paused, and the one without a record
    // does not come back at all.
    ASSERT_EQ(queue->pausedTransfers().size(), 1);
    EXPECT_EQ(queue->pausedTransfers()[0].id, recorded.id);
}
