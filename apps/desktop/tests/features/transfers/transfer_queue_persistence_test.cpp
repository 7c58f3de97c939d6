/*
 * Checks what the transfer queue keeps in its key-value box and what it rebuilds from it. Some
 * tests put JSON records into the box and then create the queue, which restores them while it is
 * constructed, so the records have to be stored first. Others run a queue against the fake engine
 * and then read the box, or open a second queue over the same directory. Saving is delayed on the
 * fixture's clock, and the tests step that clock by exact milliseconds to find the moment of a
 * save.
 */
#include "features/transfers/transfer_queue_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "features/transfers/services/transfer_files.h"

namespace quorvanth {
namespace {

using bridge::FakeEngineApi;
using testing::TransferQueueFixture;
using Json = nlohmann::ordered_json;

// In microseconds, the unit of the timestamps built from it. The product is 86,400,000,000, too
// large for 32 bits, so the LL on the first factor makes the whole multiplication 64-bit.
constexpr qint64 kDay = 24LL * 3600 * 1000000;

// Builds a record with times relative to the fixture's clock: completedAgo and queuedAgo are
// microseconds back from now, and an empty value leaves that timestamp unset. The id doubles as
// local, remote and display name, so an expectation can name a transfer and its file with one
// word.
TransferModel record(TransferQueueFixture& f, const QString& id, TransferStatus status,
                     std::optional<qint64> completedAgo, std::optional<qint64> queuedAgo,
                     TransferDirection direction = TransferDirection::download)
{
    TransferModel t;
    t.id = id;
    t.serverId = QStringLiteral("s1");
    t.direction = direction;
    t.localPath = f.local(id);
    t.remotePath = QStringLiteral("/remote/") + id;
    t.fileName = id;
    t.totalBytes = 1000;
    t.status = status;
    // A running record carries a speed other than zero so that a restore which forgets to reset it
    // is noticed.
    t.speedBytesPerSecond = status == TransferStatus::transferring ? 77 : 0;
    const qint64 now = f.clock->nowMicros();
    if (completedAgo)
        t.completedAt = Timestamp::fromMicrosecondsSinceEpoch(now - *completedAgo);
    if (queuedAgo)
        t.queuedAt = Timestamp::fromMicrosecondsSinceEpoch(now - *queuedAgo);
    return t;
}

// Writes the box directly, past the queue, and therefore has to run before f.make(). Without
// pausedBySystem the second key stays absent, which is a different case from a key with unreadable
// text.
void store(TransferQueueFixture& f, const Json& list, std::optional<QString> pausedBySystem)
{
    f.transfersBox().putString(QStringLiteral("transfers"), QString::fromStdString(list.dump()));
    if (pausedBySystem)
        f.transfersBox().putString(QStringLiteral("transfers_paused_by_system"), *pausedBySystem);
}

// Searches from the end, so it returns the newest info message even when messages of other levels
// were logged after it. An empty string means that there was none.
QString lastInfo(const TransferQueueFixture& f)
{
    const QList<quorvanth::testing::LogRecord> records = f.logs.records();
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->type == QtInfoMsg)
            return it->message;
    }
    return {};
}

// One set of nine stored records is restored under three settings. Finished ones go to the history
// or are pruned, unfinished ones all come back as paused, and nothing is started. Whether an
// interrupted transfer may resume automatically depends on its stored status or on the list of ids
// paused by the system.
TEST(TransferQueuePersistenceTest, RestoreTable)
{
    struct Case
    {
        const char* name;
        // Age limit of the history in days; 0 switches the limit off.
        int clearDays;
        std::optional<QString> pausedBySystem;
        // Expected ids in order, newest first. An entry without a completion time is dated by its
        // queue time, and one with neither comes last and has no age by which it could be pruned.
        QStringList history;
        QStringList paused;
        QString log;
        // Ids expected in the interrupted list after the next save: those that may resume
        // automatically. The transfer paused by the user is left out, although it is restored as
        // paused too.
        QStringList savedInterrupted;
    };
    // At thirty days done-31d, failed-by-queued (40 days) and the record without a direction are
    // dropped, which makes 3 pruned; with no limit just the broken one is, which makes 1.
    // Resumable are running, waiting-upload and paused-listed, so 3, or 2 when the list cannot be
    // read. The id "unknown" has no record and disappears from the saved list.
    const std::vector<Case> cases{
        {"thirty days",
         30,
         QStringLiteral(R"(["paused-listed","unknown"])"),
         {"done-1d", "neither"},
         {"running", "paused-listed", "paused-user", "waiting-upload"},
         "Restored 2 finished and 4 interrupted transfers (3 resumable automatically) (3 pruned)",
         {"running", "paused-listed", "waiting-upload"}},
        {"keep everything",
         0,
         QStringLiteral(R"(["paused-listed"])"),
         {"done-1d", "done-31d", "failed-by-queued", "neither"},
         {"running", "paused-listed", "paused-user", "waiting-upload"},
         "Restored 4 finished and 4 interrupted transfers (3 resumable automatically) (1 pruned)",
         {"running", "paused-listed", "waiting-upload"}},
        {"unreadable interrupted list",
         30,
         QStringLiteral("[oops"),
         {"done-1d", "neither"},
         {"running", "paused-listed", "paused-user", "waiting-upload"},
         "Restored 2 finished and 4 interrupted transfers (2 resumable automatically) (3 pruned)",
         {"running", "waiting-upload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferQueueFixture f;
        Json list = Json::array();
        // The running download had written 400 bytes of its own partial file.
        TransferModel running = record(f, "running", TransferStatus::transferring, {}, kDay);
        const auto partial = TransferFiles::createPartial(running.localPath, running.id);
        TransferQueueFixture::writeFile(partial.path, 400);
        // Without path and identity in the record the restore could not tell that the 400 bytes
        // belong to this download.
        running.partialPath = partial.path;
        running.partialFileId = partial.identity;
        list.push_back(running.toJson());
        list.push_back(record(f, "paused-listed", TransferStatus::paused, {}, kDay).toJson());
        list.push_back(record(f, "paused-user", TransferStatus::paused, {}, kDay).toJson());
        list.push_back(record(f, "done-31d", TransferStatus::completed, 31 * kDay, 32 * kDay).toJson());
        list.push_back(record(f, "done-1d", TransferStatus::completed, kDay, 2 * kDay).toJson());
        list.push_back(record(f, "failed-by-queued", TransferStatus::failed, {}, 40 * kDay).toJson());
        list.push_back(record(f, "neither", TransferStatus::cancelled, {}, {}).toJson());
        Json broken = record(f, "broken", TransferStatus::completed, kDay, kDay).toJson();
        // Valid JSON but not a valid record. It must cost just itself, not the rest of the list,
        // and is counted among the pruned.
        broken.erase("direction");
        list.push_back(broken);
        list.push_back(
            record(f, "waiting-upload", TransferStatus::queued, {}, kDay, TransferDirection::upload)
                .toJson());
        store(f, list, c.pausedBySystem);
        // Files of the old partial name and of the final name are not ours
        // and are not measured.
        TransferQueueFixture::writeFile(f.local("paused-user.part"), 300);
        TransferQueueFixture::writeFile(f.local("paused-user"), 999);

        auto& q = f.make(c.clearDays);
        EXPECT_EQ(f.idsOf(q.historyTransfers()), c.history);
        EXPECT_EQ(f.idsOf(q.pausedTransfers()), c.paused);
        EXPECT_EQ(lastInfo(f), c.log);
        EXPECT_TRUE(q.activeTransfers().isEmpty());
        EXPECT_TRUE(q.queuedTransfers().isEmpty());
        for (const TransferModel& t : q.pausedTransfers()) {
            EXPECT_EQ(t.status, TransferStatus::paused);
            EXPECT_EQ(t.speedBytesPerSecond, 0);
            // No record was stored with a byte count, so the 400 can come from nowhere but the
            // size of the partial file on disk.
            EXPECT_EQ(t.transferredBytes, t.id == "running" ? 400 : 0) << t.id.toStdString();
        }
        f.finishHandedOutWork();
        EXPECT_TRUE(f.engine->calls().isEmpty()) << "nothing starts by itself";
        // The cleaned list goes back to the box 500 ms later.
        const std::string before = f.transfersBox().getString("transfers")->toStdString();
        // Stepping 499 ms and then 1 ms fixes the delay from both sides: the box is unchanged up
        // to the last millisecond, and the cleaned list is there at 500.
        f.advance(499);
        EXPECT_EQ(f.transfersBox().getString("transfers")->toStdString(), before);
        f.advance(1);
        const auto saved = f.saved();
        // The pruned and broken records are gone from the box as well: 6 of the 9 remain in the
        // first case and 8 in the second.
        EXPECT_EQ(saved->size(), size_t(c.history.size() + c.paused.size()));
        QStringList interrupted;
        for (const Json& id :
             Json::parse(f.transfersBox().getString("transfers_paused_by_system")->toStdString()))
            interrupted << QString::fromStdString(id.get<std::string>());
        EXPECT_EQ(interrupted, c.savedInterrupted);
    }
}

// The records are one second apart with h0 the newest, and the age limit is off, so the cut from
// 600 to 500 comes from the size limit alone. It must drop the oldest, h500 to h599, which the log
// reports as 100 pruned.
TEST(TransferQueuePersistenceTest, HistoryRestoresAsTheFiveHundredNewest)
{
    TransferQueueFixture f;
    Json list = Json::array();
    for (int i = 0; i < 600; ++i)
        list.push_back(
            record(f, QStringLiteral("h%1").arg(i), TransferStatus::completed, i * 1000000LL, {}).toJson());
    store(f, list, std::nullopt);
    auto& q = f.make(0);
    const auto history = q.historyTransfers();
    ASSERT_EQ(history.size(), 500);
    EXPECT_EQ(history.first().id, QStringLiteral("h0"));
    EXPECT_EQ(history.last().id, QStringLiteral("h499"));
    EXPECT_EQ(lastInfo(f),
              "Restored 500 finished and 0 interrupted transfers (0 resumable automatically) (100 pruned)");
}

// Covers an absent key, text that is not JSON, and valid JSON that is an object instead of a list.
// All three give an empty history, and the stored text must stay as it is until the queue has
// something of its own to save.
TEST(TransferQueuePersistenceTest, NothingStoredOrUnreadableRestoresNothingAndWritesNothingUntilAChange)
{
    for (const std::optional<QString>& text :
         {std::optional<QString>{}, std::optional<QString>(QStringLiteral("{no")),
          std::optional<QString>(QStringLiteral("{}"))}) {
        SCOPED_TRACE(text.value_or("absent").toStdString());
        TransferQueueFixture f;
        if (text)
            f.transfersBox().putString(QStringLiteral("transfers"), *text);
        auto& q = f.make();
        EXPECT_TRUE(q.historyTransfers().isEmpty());
        // Ten times the save delay, so a save wrongly scheduled by the restore would have happened
        // by now.
        f.advance(5000);
        EXPECT_EQ(f.transfersBox().getString(QStringLiteral("transfers")), text);
        f.engine->setManualCompletion(true);
        q.enqueue(f.download(QStringLiteral("a"), 100));
        f.advance(500);
        // The first real change replaces whatever was stored, unreadable text included, with a
        // list of one record.
        EXPECT_EQ(f.saved()->size(), 1u);
    }
}

// Each change restarts the 500 ms delay. The removals come at 0, 100 and 200 ms, so the save is
// due at 700: at 699 the box still holds all four records, at 700 just h3. A delay counted from
// the first change would have saved at 500.
TEST(TransferQueuePersistenceTest, ABurstOfChangesIsSavedOnce500msAfterItsLast)
{
    TransferQueueFixture f;
    Json list = Json::array();
    for (int i = 0; i < 4; ++i)
        list.push_back(record(f, QStringLiteral("h%1").arg(i), TransferStatus::completed, kDay, {}).toJson());
    store(f, list, std::nullopt);
    auto& q = f.make();
    q.removeFromHistory(QStringLiteral("h0"));
    f.advance(100);
    q.removeFromHistory(QStringLiteral("h1"));
    f.advance(100);
    q.removeFromHistory(QStringLiteral("h2"));
    f.advance(499);
    EXPECT_EQ(f.saved()->size(), 4u);
    f.advance(1);
    EXPECT_EQ(f.saved()->size(), 1u);
}

// Progress arrives so steadily that a delay restarted by each change would never run out. The
// queue therefore has to save while the bytes still move, yet not so often that every progress
// report causes a write.
TEST(TransferQueuePersistenceTest, ContinuousProgressIsStillSavedButAtMostEveryTwoSeconds)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    quint64 bytes = 0;
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        // Each answer reports more bytes than the last, so two saves made at different polls can
        // be told apart by their count.
        bytes += 10;
        return FakeEngineApi::Answer{
            std::optional<bridge::TransferProgress>(bridge::TransferProgress{bytes, 100000}), nullptr};
    });
    auto& q = f.make();
    q.enqueue(f.download(QStringLiteral("a"), 100000));
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    QList<int> savedAt; // ms at which the saved byte count changed
    qint64 lastSaved = -1;
    // The box is read every 250 ms, so the recorded times are multiples of 250 and a save may be
    // noticed up to one step late. The upper limit of 2500 ms for a gap leaves room for that.
    for (int ms = 250; ms <= 8000; ms += 250) {
        f.advance(250);
        const auto saved = f.saved();
        const qint64 now = saved ? (*saved)[0]["transferredBytes"].get<qint64>() : -1;
        // The record is saved once before its partial file exists, with no
        // bytes yet: that save is not one of progress.
        if (saved && now > 0 && now != lastSaved) {
            savedAt << ms;
            lastSaved = now;
        }
    }
    ASSERT_FALSE(savedAt.isEmpty()) << "a save must not wait for the bytes to stop";
    EXPECT_LE(savedAt.first(), 2000);
    for (int i = 1; i < savedAt.size(); ++i) {
        EXPECT_GE(savedAt[i] - savedAt[i - 1], 2000) << "progress alone is saved at most every 2 s";
        EXPECT_LE(savedAt[i] - savedAt[i - 1], 2500) << "and at least that often while it moves";
    }
    // Follows from the limits above: a first save by 2000 ms and gaps of at most 2500 ms put saves
    // no later than 2000, 4500 and 7000, within the 8000 ms observed.
    EXPECT_GE(savedAt.size(), 3);
}

// If the saved count were 300, a resume would continue there and leave the missing pieces after
// byte 120 as holes in the uploaded file.
TEST(TransferQueuePersistenceTest, TheSavedCountIsTheContiguousPrefixNotWhatWasAcknowledgedBeyondAGap)
{
    // An upload over several channels: 300 bytes acknowledged, only the first
    // 120 of them without a gap. A resume may start from 120 alone.
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{
            std::optional<bridge::TransferProgress>(bridge::TransferProgress{120, 100000, 300}), nullptr};
    });
    auto& q = f.make();
    q.enqueue(f.upload(QStringLiteral("a"), 100000));
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 1; }));
    // Longer than the 2 s between saves of progress, so at least one save with a byte count has
    // been made.
    f.advance(2500);
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)[0]["transferredBytes"].get<qint64>(), 120);
}

// Brings four downloads into different states, destroys the queue and lets a second one read the
// same directory. The finished download must come back equal in every compared field, and the
// other three as paused.
TEST(TransferQueuePersistenceTest, SQLiteRoundTrip)
{
    TransferQueueFixture f;
    f.engine->setManualCompletion(true);
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [&](const FakeEngineApi::Call& call) {
        // The fake engine has to create the bytes itself, because completion needs a real file at
        // the partial path that can be given its final name.
        TransferQueueFixture::writeFile(call.args.value("localPath").toString(), 100);
        return FakeEngineApi::Answer{quint64(100), nullptr};
    });
    auto& q = f.make();
    q.setMaxConcurrent(2);
    q.setAutoRetry(false);
    const TransferModel done = f.download(QStringLiteral("done"), 100);
    const TransferModel paused = f.download(QStringLiteral("paused"), 100);
    const TransferModel running = f.download(QStringLiteral("running"), 100);
    const TransferModel waiting = f.download(QStringLiteral("waiting"), 100, QStringLiteral("s2"));
    q.enqueue(done);
    q.enqueue(paused);
    // Both calls must be pending before complete(0), so that index 0 reliably means the download
    // enqueued first.
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 2; }));
    f.engine->complete(0);
    ASSERT_TRUE(f.until([&] { return f.find(done.id)->status == TransferStatus::completed; }));
    // With a limit of two, completing one download and pausing the other frees both slots. The
    // next two can then run together, and despite its id the one called "waiting" is running too
    // when the queue is destroyed.
    q.pause(paused.id);
    q.enqueue(running);
    q.enqueue(waiting);
    ASSERT_TRUE(f.until([&] {
        return f.engineTransferIds().contains(running.id) && f.engineTransferIds().contains(waiting.id);
    }));
    const QList<TransferModel> history = q.historyTransfers();
    ASSERT_EQ(history.size(), 1);
    f.service.reset(); // disposes, saving first

    // A fresh store over the same files, as at the next start.
    KeyValueBoxStore reopened(f.boxes->directory());
    // A shared_ptr built from an empty owner points to the box without owning it. The box belongs
    // to the store, so the store is declared first and is thereby destroyed after the queue that
    // uses it.
    auto box = std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &reopened.openBox("transfers"));
    TransferQueueDependencies deps{f.logins, f.engine, box, f.clock, f.clock, f.notifications, f.keepAlive};
    TransferQueueService restored(deps, 30);
    EXPECT_EQ(restored.historyTransfers(), history);
    QStringList pausedIds;
    for (const TransferModel& t : restored.pausedTransfers()) {
        pausedIds << t.id;
        EXPECT_EQ(t.status, TransferStatus::paused);
    }
    // The running ones in the order they started, then the paused one.
    EXPECT_EQ(pausedIds, (QStringList{running.id, waiting.id, paused.id}));
}

// A completed download is exposed to a process that ends between giving the file its name and
// saving the record. The first part checks that the record is saved without a delay, the second
// that a restore copes when the save did not happen.
TEST(TransferQueuePersistenceTest, ACompletedDownloadIsSavedAtOnceAndRecognisedWhenTheSaveWasLost)
{
    // Saved at once: nothing to wait for before the process may die.
    {
        TransferQueueFixture f;
        f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
            TransferQueueFixture::writeFile(call.args.value("localPath").toString(), 100);
            return FakeEngineApi::Answer{quint64(100), nullptr};
        });
        auto& q = f.make();
        const TransferModel t = f.download(QStringLiteral("a"), 100);
        q.enqueue(t);
        ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
        ASSERT_EQ(f.find(t.id)->status, TransferStatus::completed);
        // Read without advancing the clock, so a save that waited for the usual 500 ms would not
        // be in the box yet.
        const auto saved = f.saved();
        ASSERT_TRUE(saved);
        EXPECT_EQ((*saved)[0]["status"], "completed") << "no debounce between completion and the box";
    }
    // The file got its name but the record still says running: the restore
    // finds the completed file by its identity, under a second name or alone.
    for (const bool partialNameLeft : {true, false}) {
        SCOPED_TRACE(partialNameLeft);
        TransferQueueFixture f;
        TransferModel t = record(f, "a.bin", TransferStatus::transferring, {}, kDay);
        const auto partial = TransferFiles::createPartial(t.localPath, t.id);
        // 1000 bytes match the totalBytes of the record, so this is a complete file; the 5 bytes
        // of the unrelated a.bin tell the two apart.
        TransferQueueFixture::writeFile(partial.path, 1000);
        t.partialPath = partial.path;
        t.partialFileId = partial.identity;
        TransferQueueFixture::writeFile(f.local("a.bin"), 5); // somebody else's file of that name
        // Since a.bin is taken, the file gets the next free name while the record still says
        // a.bin. The restore can't rely on the recorded name and has to find the file by its
        // identity.
        ASSERT_EQ(TransferFiles::linkIntoPlace(partial.path, t.localPath, false), f.local("a (1).bin"));
        if (!partialNameLeft)
            QFile::remove(partial.path);
        Json list = Json::array();
        list.push_back(t.toJson());
        // The id is also in the list of transfers to resume automatically. Recognising the
        // finished file must win over that, or the whole file would be downloaded again.
        store(f, list, QStringLiteral(R"(["a.bin"])"));
        auto& q = f.make();
        ASSERT_EQ(q.historyTransfers().size(), 1);
        const TransferModel done = q.historyTransfers().first();
        EXPECT_EQ(done.status, TransferStatus::completed);
        // Path and name are corrected to those the file really has, so the history entry opens the
        // download and not the other file called a.bin.
        EXPECT_EQ(done.localPath, f.local("a (1).bin"));
        EXPECT_EQ(done.fileName, QStringLiteral("a (1).bin"));
        EXPECT_EQ(done.totalBytes, 1000);
        EXPECT_TRUE(q.pausedTransfers().isEmpty());
        // In the first round the restore has to remove the leftover partial name itself; in the
        // second it was already gone, which must not disturb it.
        EXPECT_FALSE(QFile::exists(partial.path));
        EXPECT_EQ(QFileInfo(f.local("a.bin")).size(), 5);
        f.finishHandedOutWork();
        EXPECT_TRUE(f.engine->calls().isEmpty());
    }
}

// A transfer between two attempts is neither running nor finished. It must be restored as paused
// with its retry count, so that a restart does not hand it a fresh set of attempts.
TEST(TransferQueuePersistenceTest, ATransferWaitingForItsRetrySurvivesARestart)
{
    TransferQueueFixture f;
    f.engine->fail(QStringLiteral("downloadFileTracked"), bridge::ApiError("TIMEOUT", "slow"));
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->retryCount == 1; }));
    ASSERT_EQ(f.find(t.id)->retryCount, 1);
    f.service.reset();

    KeyValueBoxStore reopened(f.boxes->directory());
    auto box = std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &reopened.openBox("transfers"));
    TransferQueueDependencies deps{f.logins, f.engine, box, f.clock, f.clock, f.notifications, f.keepAlive};
    TransferQueueService restored(deps, 30);
    ASSERT_EQ(restored.pausedTransfers().size(), 1);
    EXPECT_EQ(restored.pausedTransfers().first().id, t.id);
    EXPECT_EQ(restored.pausedTransfers().first().retryCount, 1);
    EXPECT_TRUE(restored.pausedTransfers().first().partialPath) << "its partial file stays its own";
}

// A limit turned into microseconds no longer fits 64 bits from 106,751,992 days on:
// 9,223,372,036,854,775,807 divided by 86,400,000,000 is about 106,751,991.2. A wrapped product
// could put the limit at any point in time and prune everything, so the first such number and the
// largest int are both tried with a record ten years old.
TEST(TransferQueuePersistenceTest, AHistoryLimitOfAnyNumberOfDaysKeepsTheHistory)
{
    for (const int days : {106751992, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(days);
        TransferQueueFixture f;
        Json list = Json::array();
        list.push_back(record(f, "old", TransferStatus::completed, 3650 * kDay, {}).toJson());
        store(f, list, std::nullopt);
        auto& q = f.make(days);
        EXPECT_EQ(f.idsOf(q.historyTransfers()), QStringList{"old"});
    }
}

// A failed download keeps its partial file as long as its record is in the history. Removing the
// record removes the file too, since afterwards nothing would refer to it any more.
TEST(TransferQueuePersistenceTest, ADownloadLeavingTheHistoryTakesItsPartialFileAlong)
{
    TransferQueueFixture f;
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        TransferQueueFixture::writeFile(call.args.value("localPath").toString(), 30);
        // The 30 bytes are written before the error is returned, as when a transfer breaks off
        // midway. NOT_FOUND ends in the failed status, in contrast to the TIMEOUT above, which
        // leads to a retry.
        return FakeEngineApi::Answer{{}, std::make_exception_ptr(bridge::ApiError("NOT_FOUND", "gone"))};
    });
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::failed; }));
    ASSERT_EQ(f.find(t.id)->status, TransferStatus::failed);
    ASSERT_TRUE(QFile::exists(f.partial("a", t.id)));
    // Another file that took the partial file's name is not ours to remove.
    TransferQueueFixture::writeFile(f.local("b"), 1);
    q.removeFromHistory(t.id);
    EXPECT_FALSE(QFile::exists(f.partial("a", t.id)));
}

} // namespace
} // namespace quorvanth
