/*
 * Checks the transfer record: its JSON form, the values derived for display, copying, equality,
 * text and the creation of ids. Two builders feed the tests: full() sets all the fields, and
 * minimal() gives a small JSON object that still reads without error. From these a test usually
 * changes one thing and checks that exactly this shows in the result or is refused.
 */
#include "features/transfers/models/transfer_model.h"

#include "core/utils/clock.h"

#include <gtest/gtest.h>

#include <QSet>

namespace quorvanth {
namespace {

using Json = TransferModel::Json;

// Sets all 24 fields, the count that the round trip expects in the JSON. A new field should be set
// here as well, or the comparisons would see nothing but its default.
TransferModel full()
{
    TransferModel t;
    t.id = QStringLiteral("17");
    t.serverId = QStringLiteral("s1");
    t.direction = TransferDirection::upload;
    t.localPath = QStringLiteral("/home/u/a b.txt");
    t.remotePath = QStringLiteral("/srv/a b.txt");
    t.fileName = QStringLiteral("a b.txt");
    t.totalBytes = 1000;
    t.transferredBytes = 400;
    t.status = TransferStatus::failed;
    t.priority = TransferPriority::high;
    t.errorMessage = QStringLiteral("boom (IO)");
    t.speedBytesPerSecond = 12;
    // This time has a fraction of 123456 microseconds while startedAt falls on a whole second, so
    // both lengths of the written fraction are covered.
    t.queuedAt = Timestamp::fromMicrosecondsSinceEpoch(1767323045123456);
    t.startedAt = Timestamp::fromMicrosecondsSinceEpoch(1767323046000000);
    t.completedAt = Timestamp::fromMicrosecondsSinceEpoch(1767323047000000, true);
    t.retryOnFailure = false;
    t.retryCount = 2;
    t.maxRetries = 5;
    t.overwriteExisting = true;
    t.isResume = true;
    t.originalTransferId = QStringLiteral("9");
    t.partialPath = QStringLiteral("/home/u/a b.txt.17.part");
    t.partialFileId = QStringLiteral("2049:1234");
    t.sourceStamp = QStringLiteral("2049:99:10:1767323046123456789");
    return t;
}

// Leaves out status, priority, times and retry settings, which reading must then fill with
// defaults. Both the defaults and the broken records are tested from here.
Json minimal()
{
    return Json{{"id", "1"},          {"serverId", "s"}, {"direction", "download"}, {"localPath", "/l"},
                {"remotePath", "/r"}, {"fileName", "f"}, {"totalBytes", 10}};
}

TEST(TransferModelTest, JsonRoundTripKeepsEveryFieldAlsoWhenAbsent)
{
    TransferModel bare;
    bare.id = QStringLiteral("1");
    bare.serverId = QStringLiteral("s");
    for (const TransferModel& t : {full(), bare}) {
        SCOPED_TRACE(t.toString().toStdString());
        const Json json = t.toJson();
        // The bare record has the same 24 members as the full one, because absent values are
        // written as null instead of being left out.
        ASSERT_EQ(json.size(), 24u);
        // The detour through text compares what a stored record would give back, not just the JSON
        // object in memory.
        EXPECT_EQ(TransferModel::fromJson(Json::parse(json.dump())), t);
    }
    const Json json = full().toJson();
    // Member order is the field order; times without a zone are local.
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ((--json.end()).key(), "sourceStamp");
    // Records saved before the partial file or the source was recorded still
    // read.
    Json older = json;
    older.erase("partialPath");
    older.erase("partialFileId");
    older.erase("sourceStamp");
    EXPECT_FALSE(TransferModel::fromJson(older).partialPath);
    EXPECT_FALSE(TransferModel::fromJson(older).sourceStamp);
    EXPECT_EQ(json["direction"], "upload");
    EXPECT_EQ(json["status"], "failed");
    EXPECT_EQ(json["priority"], "high");
    // Compares lengths because the local hour depends on the machine's time zone. The 19
    // characters up to the seconds plus ".123456" make 26, while ".000" makes 23. A zone suffix
    // would make either text longer and fail the check.
    EXPECT_EQ(json["queuedAt"].get<std::string>().size(), std::string("2026-01-02T03:04:05.123456").size());
    EXPECT_EQ(json["startedAt"].get<std::string>().size(), std::string("2026-01-02T03:04:06.000").size());
    EXPECT_TRUE(bare.toJson()["errorMessage"].is_null());
    EXPECT_TRUE(bare.toJson()["completedAt"].is_null());
}

TEST(TransferModelTest, ReadingFillsDefaultsAndRefusesBrokenRecords)
{
    const TransferModel t = TransferModel::fromJson(minimal());
    EXPECT_EQ(t.status, TransferStatus::pending);
    EXPECT_EQ(t.priority, TransferPriority::normal);
    EXPECT_TRUE(t.retryOnFailure);
    EXPECT_EQ(t.maxRetries, 3);
    EXPECT_EQ(t.transferredBytes, 0);
    EXPECT_FALSE(t.queuedAt);

    Json fractional = minimal();
    fractional["totalBytes"] = 1.9;
    // The fraction is cut off, not rounded: 1.9 becomes 1.
    EXPECT_EQ(TransferModel::fromJson(fractional).totalBytes, 1);
    Json zoned = minimal();
    zoned["queuedAt"] = "2026-01-02T03:04:05.000Z";
    // The trailing "Z" has to survive as a property of the time, since a time without a zone is
    // read as local.
    EXPECT_TRUE(TransferModel::fromJson(zoned).queuedAt->isUtc());

    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Each change is applied to a fresh minimal record, so one fault alone must cause the refusal.
    // 1e300 is a valid JSON number but far beyond a 64-bit integer; it has to be refused before
    // the conversion, which C++ leaves undefined for such values.
    const std::vector<Case> broken{
        {"no direction", [](Json& j) { j.erase("direction"); }},
        {"no totalBytes", [](Json& j) { j.erase("totalBytes"); }},
        {"unknown status", [](Json& j) { j["status"] = "sleeping"; }},
        {"unknown priority", [](Json& j) { j["priority"] = "urgent"; }},
        {"id not a text", [](Json& j) { j["id"] = 5; }},
        {"time that does not parse", [](Json& j) { j["startedAt"] = "yesterday"; }},
        {"totalBytes not a number", [](Json& j) { j["totalBytes"] = "10"; }},
        {"totalBytes out of range", [](Json& j) { j["totalBytes"] = 1e300; }},
        {"boolean not a boolean", [](Json& j) { j["isResume"] = 1; }},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.name);
        Json j = minimal();
        c.change(j);
        EXPECT_THROW(TransferModel::fromJson(j), TransferDecodeError);
    }
    // An array is valid JSON but has no named members, and must give the same error type as a
    // broken record.
    EXPECT_THROW(TransferModel::fromJson(Json::array()), TransferDecodeError);
}

TEST(TransferModelTest, DisplayHelpers)
{
    struct Case
    {
        qint64 done, total;
        int percent;
    };
    // 2 of 3 is 66.7 percent and rounds to 67. 3 of 2 gives 150, so the result is not capped at
    // 100. A total of 0 gives 0 and must not lead to a division by zero.
    for (const Case c : {Case{0, 0, 0}, Case{1, 2, 50}, Case{2, 3, 67}, Case{3, 2, 150}, Case{5, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.done << " of " << c.total);
        TransferModel t;
        t.transferredBytes = c.done;
        t.totalBytes = c.total;
        EXPECT_EQ(t.progressPercent(), c.percent);
    }
    TransferModel t;
    EXPECT_EQ(t.speedDisplay(), QStringLiteral("-"));
    t.speedBytesPerSecond = 2048;
    // Units step by 1024: 2048 / 1024 is 2.0, and the 1536 bytes below give 1.5.
    EXPECT_EQ(t.speedDisplay(), QStringLiteral("2.0 KB/s"));
    t.totalBytes = 1536;
    EXPECT_EQ(t.totalSizeDisplay(), QStringLiteral("1.5 KB"));
}

TEST(TransferModelTest, CopyKeepsLeftOutFieldsAndClearsGivenNones)
{
    const TransferModel t = full();
    EXPECT_EQ(t.copyWith({}), t);
    // A member that is not named in the braces keeps its old value, here the error message.
    const TransferModel kept = t.copyWith({.status = TransferStatus::queued});
    EXPECT_EQ(kept.errorMessage, t.errorMessage);
    EXPECT_EQ(kept.status, TransferStatus::queued);
    // Naming a member with nullopt clears it, which copyWith has to tell apart from leaving it
    // out.
    const TransferModel cleared = t.copyWith({.errorMessage = std::nullopt, .completedAt = std::nullopt});
    EXPECT_FALSE(cleared.errorMessage);
    EXPECT_FALSE(cleared.completedAt);
    EXPECT_EQ(cleared.startedAt, t.startedAt);
    EXPECT_EQ(t.copyWith({.originalTransferId = QStringLiteral("x")}).originalTransferId,
              QStringLiteral("x"));
}

TEST(TransferModelTest, EqualityHashAndTextCoverEveryField)
{
    const TransferModel a = full();
    TransferModel b = a;
    EXPECT_EQ(a, b);
    // Hash containers need equal values to have equal hashes. Nothing is required for unequal
    // values, since those may collide.
    EXPECT_EQ(qHash(a), qHash(b));
    // The same instant read as UTC is another value.
    b.queuedAt = a.queuedAt->toUtc();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.toString().startsWith(QStringLiteral("TransferModel(id: 17, serverId: s1, direction: "
                                                       "TransferDirection.upload,")));
    EXPECT_TRUE(a.toString().contains(
        QStringLiteral("status: TransferStatus.failed, priority: TransferPriority.high")));
    EXPECT_TRUE(TransferModel().toString().endsWith(
        QStringLiteral("isResume: false, originalTransferId: null, partialPath: null, partialFileId: null, "
                       "sourceStamp: null)")));
    // Names are inserted as they are: nothing in them is taken for a placeholder.
    TransferModel odd = a;
    odd.localPath = QStringLiteral("/l/100%20off %1.txt");
    // If the text were built with chained QString::arg calls, a "%2" from a name already inserted
    // would be replaced by a later argument.
    odd.fileName = QStringLiteral("%2%9");
    EXPECT_TRUE(odd.toString().contains(QStringLiteral("localPath: /l/100%20off %1.txt, ")));
    EXPECT_TRUE(odd.toString().contains(QStringLiteral("fileName: %2%9, ")));
}

TEST(TransferModelTest, NewTransfersGetDistinctGrowingIdsWithinOneMillisecond)
{
    // The clock is never advanced, so all ids are made at the same instant and cannot differ by
    // time alone.
    ManualClock clock(1767323045000000);
    const TransferModel d = TransferModel::download(clock, "f", "/l/f", "/r/f", "s", 0);
    EXPECT_EQ(d.direction, TransferDirection::download);
    EXPECT_EQ(d.status, TransferStatus::pending);
    EXPECT_EQ(d.queuedAt->microsecondsSinceEpoch(), 1767323045000000);
    EXPECT_EQ(d.maxRetries, 3);
    QSet<QString> ids{d.id};
    qint64 last = d.id.toLongLong();
    for (int i = 0; i < 50; ++i) {
        const TransferModel u = TransferModel::upload(clock, "f", "/l/f", "/r/f", "s", 1);
        // The first upload is compared with the download's id, so both directions must draw from
        // one growing sequence.
        EXPECT_GT(u.id.toLongLong(), last);
        last = u.id.toLongLong();
        ids.insert(u.id);
    }
    // The 50 uploads and the first download.
    EXPECT_EQ(ids.size(), 51);
}

} // namespace
} // namespace quorvanth
