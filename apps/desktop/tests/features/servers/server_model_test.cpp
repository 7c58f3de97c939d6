/*
 * Checks how ServerModel turns a stored JSON record into a model and back, and what create fills
 * in for a new server. The codec tests start from one complete record, change a field where needed
 * and decode it, so a refusal can be traced to that change. A record that cannot be read must
 * raise ServerDecodeError, while a missing optional field falls back to its default. The time zone
 * test changes the TZ variable of the whole process and puts it back at the end, since later tests
 * in the same process read local time too.
 */
#include "features/servers/models/server_model.h"

#include "core/utils/clock.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace quorvanth;
using Json = ServerModel::Json;

namespace {

// Every key here holds a real value, so a field lost in decoding or encoding shows up in the round
// trip. The times differ in form on purpose of the comparison: createdAt ends in Z with three
// fraction digits, updatedAt has no zone and six.
Json fullRecord()
{
    return Json::parse(
        R"({"id":"1767323045000","name":"Prod","protocol":"sftp","host":"example.org","port":22,
        "username":"deploy","authMethod":"privateKey","privateKeyPath":"/home/me/.ssh/id","lastPath":"/var/www",
        "lastConnected":"2026-01-02T03:04:05.123","isFavorite":true,"color":"#ff0000","notes":"n",
        "connectionTimeout":45,"autoReconnect":false,"localSyncFolder":"/l","remoteSyncFolder":"/r",
        "createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-02T03:04:05.123456"})");
}

} // namespace

TEST(ServerModelCodec, AFullRecordRoundTripsKeyForKeyAndNeverWritesThePassphrase)
{
    ServerModel server = ServerModel::fromJson(fullRecord());
    EXPECT_EQ(server.authMethod, AuthMethod::privateKey);
    // A trailing Z is read as UTC and its absence as local time. The comparison below holds only
    // if that difference and the number of fraction digits are written back as they were read.
    EXPECT_TRUE(server.createdAt->isUtc());
    EXPECT_FALSE(server.updatedAt->isUtc());
    EXPECT_EQ(server.toJson(), fullRecord()) << server.toJson().dump();

    // The passphrase can be set in memory but toJson and toString both leave it out, so a model
    // decoded from the written JSON has none.
    server.privateKeyPassphrase = QStringLiteral("secret");
    EXPECT_FALSE(server.toJson().contains("privateKeyPassphrase"));
    EXPECT_FALSE(server.toString().contains(QStringLiteral("secret")));
    EXPECT_EQ(ServerModel::fromJson(server.toJson()).privateKeyPassphrase, std::nullopt);
}

TEST(ServerModelCodec, LenientAndRefusedRecords)
{
    struct Case
    {
        const char* what;
        const char* patch; // merged over the full record; null values remove the key
        bool decodes;
        // Left empty in the refused rows. Calling an empty std::function throws, so the loop calls
        // it just for rows that decode.
        std::function<void(const ServerModel&)> check;
    };
    const std::vector<Case> cases{
        {"port as 2222.0 is truncated", R"({"port":2222.0})", true,
         [](const ServerModel& s) { EXPECT_EQ(s.port, 2222); }},
        {"missing flags take their defaults",
         R"({"isFavorite":null,"connectionTimeout":null,"autoReconnect":null})", true,
         [](const ServerModel& s) {
             EXPECT_FALSE(s.isFavorite);
             EXPECT_EQ(s.connectionTimeout, 30);
             EXPECT_TRUE(s.autoReconnect);
         }},
        {"a stored passphrase is read into memory", R"({"privateKeyPassphrase":"pp"})", true,
         [](const ServerModel& s) { EXPECT_EQ(s.privateKeyPassphrase, QStringLiteral("pp")); }},
        {"unknown keys are ignored", R"({"future":{"x":1}})", true, [](const ServerModel&) {}},
        {"keyboardInteractive is accepted", R"({"authMethod":"keyboardInteractive"})", true,
         [](const ServerModel& s) { EXPECT_EQ(s.authMethod, AuthMethod::keyboardInteractive); }},
        {"protocol scp", R"({"protocol":"scp"})", false, {}},
        {"protocol in capitals", R"({"protocol":"SFTP"})", false, {}},
        {"no protocol", R"({"protocol":null})", false, {}},
        {"no authMethod", R"({"authMethod":null})", false, {}},
        {"port as text", R"({"port":"22"})", false, {}},
        {"port beyond an int", R"({"port":1e300})", false, {}},
        {"id as number", R"({"id":5})", false, {}},
        {"time that is no time", R"({"lastConnected":"yesterday"})", false, {}},
        {"flag as text", R"({"isFavorite":"yes"})", false, {}},
        {"optional text as number", R"({"notes":3})", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json record = fullRecord();
        const Json patch = Json::parse(c.patch);
        // Erasing the key means that a row such as "no protocol" tests an absent key, not a stored
        // null.
        for (const auto& [key, value] : patch.items()) {
            if (value.is_null())
                record.erase(key);
            else
                record[key] = value;
        }
        if (c.decodes) {
            ServerModel server;
            // The ASSERT form leaves the test on a throw, so check does not run on a model that
            // was never decoded.
            ASSERT_NO_THROW(server = ServerModel::fromJson(record));
            c.check(server);
        } else {
            EXPECT_THROW(ServerModel::fromJson(record), ServerDecodeError);
        }
    }
    // Valid JSON that is not an object is refused with the same error as a bad field.
    EXPECT_THROW(ServerModel::fromJson(Json::array()), ServerDecodeError);
}

// Stored integers are read as they are or refused, never wrapped into another
// value; a port must be one.
TEST(ServerModelCodec, StoredIntegersOutsideTheirRangeAreRefused)
{
    struct Case
    {
        const char* field;
        const char* stored;
        std::optional<int> decoded; // none: the record is refused
    };
    // The values sit where narrowing would hide the mistake: 4294967318 is 2^32 + 22, so cutting
    // it to 32 bits would yield the plausible port 22. 9223372036854775808 is one above the
    // largest signed 64-bit integer. Ports run from 1 to 65535, whereas a timeout may go up to
    // 2147483647, the largest 32-bit int.
    const Case cases[] = {
        {"port", "18446744073709551615", std::nullopt}, // read as -1 once
        {"port", "9223372036854775808", std::nullopt},
        {"port", "4294967318", std::nullopt},
        {"port", "65536", std::nullopt},
        {"port", "0", std::nullopt},
        {"port", "-22", std::nullopt},
        {"port", "1", 1},
        {"port", "65535", 65535},
        {"connectionTimeout", "18446744073709551615", std::nullopt},
        {"connectionTimeout", "4294967318", std::nullopt},
        {"connectionTimeout", "-2147483649", std::nullopt},
        {"connectionTimeout", "2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.stored);
        Json record = fullRecord();
        // Parsing the text gives the number the JSON type it would have in a stored file;
        // 18446744073709551615 fits only an unsigned 64-bit integer.
        record[c.field] = Json::parse(c.stored);
        if (!c.decoded) {
            EXPECT_THROW(ServerModel::fromJson(record), ServerDecodeError);
            continue;
        }
        const ServerModel server = ServerModel::fromJson(record);
        // Going through toJson lets one assertion reach either field by its name.
        EXPECT_EQ(server.toJson()[c.field], *c.decoded);
    }
}

// A record written where 02:30 existed, read in Berlin on the night the clocks
// skip it: the record stays readable.
TEST(ServerModelCodec, LocalTimeInTheReadersGapKeepsTheRecordReadable)
{
    // qgetenv returns an empty array both for an unset and for an empty variable, so whether TZ
    // was set is recorded separately.
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "UTC0");
    // The C library takes up a changed TZ when tzset runs, so each change of the variable is
    // followed by this call.
    tzset();
    Json record = fullRecord();
    record["lastConnected"] =
        Timestamp::parse(QStringLiteral("2026-03-29T02:30:00"))->toIso8601String().toStdString();
    qputenv("TZ", "Europe/Berlin");
    tzset();
    std::optional<ServerModel> server;
    // EXPECT instead of ASSERT: on a failure the test must still reach the lines that restore TZ.
    EXPECT_NO_THROW(server = ServerModel::fromJson(record));
    if (server) {
        // Berlin goes from 02:00 to 03:00 that night. Taking 02:30 with the offset before the
        // change, one hour, gives 01:30 UTC.
        EXPECT_EQ(server->lastConnected->toUtc().toIso8601String(),
                  QStringLiteral("2026-03-29T01:30:00.000Z"));
    }
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(ServerModel, CreateStampsIdAndTimesFromTheClock)
{
    // The clock counts microseconds and the id milliseconds: 1767323045123456 becomes
    // "1767323045123", dropping the last 456, while createdAt keeps the full value.
    ManualClock clock(1767323045123456);
    const ServerModel s = ServerModel::create(clock, AuthMethod::password, "h", "n", 21, Protocol::ftp, "u");
    EXPECT_EQ(s.id, QStringLiteral("1767323045123"));
    EXPECT_EQ(s.createdAt->microsecondsSinceEpoch(), 1767323045123456);
    EXPECT_FALSE(s.createdAt->isUtc());
    EXPECT_EQ(s.connectionTimeout, 30);
    EXPECT_TRUE(s.autoReconnect);
    EXPECT_EQ(s.connectionString(), QStringLiteral("ftp://u@h:21"));
}
