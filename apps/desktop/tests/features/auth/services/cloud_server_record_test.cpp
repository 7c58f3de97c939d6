/*
 * Pins down how server records from the account are merged with local ones, read into the local
 * model and written back, and how a queued sync operation passes through JSON. merge() decides per
 * id which copy stays and notes the cloud positions it took. toServer() takes an open record and a
 * separate payload, the part that fromServer() carries as a sealed blob. The tests build their
 * servers with one helper and check the steps apart, then as a round trip.
 */
#include "features/auth/services/cloud_server_record.h"

#include "features/auth/models/pending_sync_operation.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using Json = nlohmann::ordered_json;

namespace {

// Seconds become milliseconds: at(5) is 5000 ms, which the last test expects to be written as
// 1970-01-01T00:00:05.000Z.
Timestamp at(qint64 seconds)
{
    return Timestamp::fromMillisecondsSinceEpoch(seconds * 1000, true);
}

// Both times stay unset unless given, so a case can tell "no update time" from "no time at all".
// The name follows from the id, which leaves host and times as the differences between two copies
// of one server.
ServerModel server(const char* id, const char* host, std::optional<qint64> updated,
                   std::optional<qint64> created = {})
{
    ServerModel s;
    s.id = id;
    s.name = QStringLiteral("name-") + id;
    s.host = host;
    if (updated)
        s.updatedAt = at(*updated);
    if (created)
        s.createdAt = at(*created);
    return s;
}

TEST(CloudRecordMerge, KeepsLocalOrderAndPicksTheWinnerPerServer)
{
    struct Case
    {
        const char* name;
        ServerModel local;
        ServerModel cloud;
        bool cloudWins;
    };
    // Host "l" marks the local copy and "c" the cloud one. The cloud needs a strictly later time:
    // 200 beats 100, 100 against 100 does not, and a missing time loses to a present one, even to
    // 1. A local copy without host is judged before the times, so 900 still gives way to 100,
    // unless the cloud copy has no host either.
    const Case cases[] = {
        {"cloud newer", server("a", "l", 100), server("a", "c", 200), true},
        {"local newer", server("a", "l", 200), server("a", "c", 100), false},
        {"equal times keep the local copy", server("a", "l", 100), server("a", "c", 100), false},
        {"cloud without time", server("a", "l", 100), server("a", "c", std::nullopt), false},
        {"neither has a time", server("a", "l", std::nullopt), server("a", "c", std::nullopt), false},
        {"only the cloud has a time", server("a", "l", std::nullopt), server("a", "c", 1), true},
        {"creation time stands in", server("a", "l", std::nullopt, 100), server("a", "c", std::nullopt, 200),
         true},
        {"a local copy without host gives way even when newer", server("a", "", 900), server("a", "c", 100),
         true},
        {"both without host: by time", server("a", "", 900), server("a", "", 100), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerModel first = server("first", "f", 1);
        // The tested server is second in the local list but first in the cloud list, so a result
        // ordered by the cloud would fail on index 0.
        const auto merged = cloud_record::merge({first, c.local}, {c.cloud, server("new", "n", 5)});
        ASSERT_EQ(merged.servers.size(), 3);
        EXPECT_EQ(merged.servers[0], first);
        EXPECT_EQ(merged.servers[1], c.cloudWins ? c.cloud : c.local);
        EXPECT_EQ(merged.servers[2].id, "new"); // only in the account: joins at the end
        // cloudWon maps an id to its position in the cloud list. "new" sits at 1 there, and the
        // fallback -1 keeps a missing entry apart from position 0.
        EXPECT_EQ(merged.cloudWon.contains("a"), c.cloudWins);
        EXPECT_EQ(merged.cloudWon.value("new", -1), 1);
        EXPECT_FALSE(merged.cloudWon.contains("first"));
    }
}

TEST(CloudRecordMerge, TheSecretsOfADuplicateFollowTheVersionKept)
{
    // Two cloud copies of one id: position 0 dates from 200, position 1 from 100. The first is
    // kept, so its position has to be kept too; position 1 would pair host "x" with the secrets
    // stored for "y".
    const auto merged = cloud_record::merge({}, {server("a", "x", 200), server("a", "y", 100)});
    ASSERT_EQ(merged.servers.size(), 1);
    EXPECT_EQ(merged.servers[0].host, "x");
    EXPECT_EQ(merged.cloudWon.value("a"), 0);
}

TEST(CloudRecordRead, WhereASecretGoesComesFromThePayloadAlone)
{
    struct Case
    {
        const char* name;
        Json record;
        Json payload;
        std::function<void(const cloud_record::CloudServer&)> check;
    };
    const Json bare = {{"uuid", "u1"}};
    const std::vector<Case> cases = {
        {"defaults", bare, Json::object(),
         [](const auto& c) {
             EXPECT_EQ(c.server.id, "u1");
             EXPECT_EQ(c.server.name, "Unknown");
             EXPECT_EQ(c.server.protocol, Protocol::sftp);
             EXPECT_EQ(c.server.port, 22);
             EXPECT_EQ(c.server.host, "");
             EXPECT_EQ(c.server.authMethod, AuthMethod::password);
             EXPECT_EQ(c.server.connectionTimeout, 30);
             EXPECT_TRUE(c.server.autoReconnect);
             EXPECT_EQ(c.password, std::nullopt);
         }},
        {"the id may come as \"id\"",
         {{"id", "legacy"}},
         Json::object(),
         [](const auto& c) { EXPECT_EQ(c.server.id, "legacy"); }},
        {"the payload decides, plain copies that agree are fine",
         {{"uuid", "u1"},
          {"host", "secret.example"},
          {"port", 2222},
          {"protocol", "FTPS"},
          {"is_favorite", 1}},
         Json{{"host", "secret.example"},
              {"port", "2222"},
              {"protocol", "ftps"},
              {"auth_method", "Private_Key"},
              {"password", "pw"},
              {"key_passphrase", nullptr}},
         [](const auto& c) {
             EXPECT_EQ(c.server.host, "secret.example");
             // The record holds the number 2222 and the payload the text "2222"; they agree
             // because they are compared by value, not by JSON type.
             EXPECT_EQ(c.server.port, 2222);
             EXPECT_EQ(c.server.protocol, Protocol::ftps);
             EXPECT_EQ(c.server.authMethod, AuthMethod::privateKey);
             EXPECT_TRUE(c.server.isFavorite);
             EXPECT_EQ(c.password, QString("pw"));
             EXPECT_EQ(c.keyPassphrase, std::nullopt);
         }},
        {"odd values",
         {{"uuid", "u1"}, {"is_favorite", "true"}, {"updated_at", "yesterday"}},
         Json{{"port", "x1"}, {"auth_method", "KeyboardInteractive"}, {"protocol", "gopher"}},
         [](const auto& c) {
             // Text that is no number falls back to 22, whereas a number out of range makes
             // toServer() throw, as the integer test shows.
             EXPECT_EQ(c.server.port, 22);
             EXPECT_EQ(c.server.authMethod, AuthMethod::keyboardInteractive);
             EXPECT_EQ(c.server.protocol, Protocol::sftp);
             // The number 1 in the case above means favorite; the text "true" does not.
             EXPECT_FALSE(c.server.isFavorite);
             EXPECT_EQ(c.server.updatedAt, std::nullopt);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = cloud_record::toServer(c.record, c.payload);
        ASSERT_TRUE(read.has_value());
        c.check(*read);
    }
}

TEST(CloudRecordRead, APlainFieldThatDisagreesWithThePayloadRefusesTheRecord)
{
    // The payload names no protocol, which reads as sftp, so a plain "ftp" disagrees as well.
    const Json payload = {{"host", "good.example"},
                          {"port", 22},
                          {"username", "deploy"},
                          {"auth_method", "password"},
                          {"private_key_path", "/k"}};
    const std::vector<std::pair<const char*, Json>> plain = {
        {"protocol", "ftp"},           {"host", "evil.example"},           {"port", 21}, {"username", "root"},
        {"auth_method", "privatekey"}, {"private_key_path", "/tmp/other"}, {"host", 7},
    };
    for (const auto& [name, value] : plain) {
        SCOPED_TRACE(std::string(name) + "=" + value.dump());
        // A fresh record per pair puts a single plain field at odds with the payload. The refusal
        // here is an empty result, not an exception, even for a host given as the number 7.
        Json record = {{"uuid", "u1"}};
        record[name] = value;
        EXPECT_FALSE(cloud_record::toServer(record, payload).has_value());
    }
    // A payload that is not an object (or none at all) is never read.
    EXPECT_FALSE(cloud_record::toServer({{"uuid", "u1"}, {"host", "evil.example"}}, Json()).has_value());
}

// Numbers from the account are read as they are, or refused, never wrapped:
// an unsigned 4294967318 once became a time-out of 22.
TEST(CloudRecordRead, IntegersOutsideTheirRangeAreRefusedNotWrapped)
{
    struct Case
    {
        const char* field;
        Json value;
        std::optional<int> read; // none: the whole record is refused
    };
    // 4294967318 is 2^32 + 22 and would wrap to 22; 18446744073709551615 is 2^64 - 1 and would
    // wrap to -1; -2147483649 lies one below the smallest 32-bit int. Json::parse stores these as
    // they would arrive in a real answer.
    const std::vector<Case> cases = {
        {"port", Json::parse("18446744073709551615"), std::nullopt},
        {"port", Json::parse("4294967318"), std::nullopt},
        {"port", 65536, std::nullopt},
        {"port", 0, std::nullopt},
        {"port", -1, std::nullopt},
        {"port", "70000", std::nullopt},
        {"port", "99999999999999999999", std::nullopt},
        {"port", 65535, 65535},
        {"port", "2222", 2222},
        {"connection_timeout", Json::parse("4294967318"), 30}, // left at its default
        {"connection_timeout", Json::parse("18446744073709551615"), 30},
        {"connection_timeout", Json::parse("-2147483649"), 30},
        {"connection_timeout", 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value.dump());
        // Where a secret goes is read from the payload; the rest from the record.
        const bool inPayload = std::string(c.field) == "port";
        Json record = {{"uuid", "u1"}};
        Json payload = {{"host", "h"}};
        (inPayload ? payload : record)[c.field] = c.value;
        // A bad port makes the whole read throw, since a wrong port would change where the secret
        // goes; a bad time-out merely keeps 30.
        if (!c.read) {
            EXPECT_THROW(cloud_record::toServer(record, payload), std::invalid_argument);
            continue;
        }
        const auto read = cloud_record::toServer(record, payload);
        ASSERT_TRUE(read.has_value());
        const ServerModel s = read->server;
        EXPECT_EQ(std::string(c.field) == "port" ? s.port : s.connectionTimeout, *c.read);
    }
}

TEST(CloudRecordWrite, SecretsStayInThePayloadAndTheRecordRoundTrips)
{
    ServerModel s = server("u1", "h.example", 100, 50);
    s.port = 2222;
    s.username = "deploy";
    s.authMethod = AuthMethod::privateKey;
    s.privateKeyPath = "/k";
    s.notes = "n";
    s.protocol = Protocol::ftp;
    s.isFavorite = true;
    const Json payload = cloud_record::payload(s, QString("pw"), QString("kp"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : payload.items())
        keys.push_back(k);
    // ordered_json keeps insertion order, so the comparison fixes the order of the keys as well as
    // their set. The favorite mark and the times are not among them and must come from the record.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"uuid", "username", "auth_method", "password", "private_key_path",
                                        "key_passphrase", "notes", "host", "port", "protocol"}));

    const Json sealed = cloud_record::fromServer(s, QString("blob"));
    EXPECT_EQ(sealed["encrypted_data"], "blob");
    EXPECT_FALSE(sealed.contains("host")); // the details travel only sealed
    const Json clear = cloud_record::fromServer(s, std::nullopt);
    EXPECT_EQ(clear["host"], "h.example");
    // The dumped text is searched, so the password would be found under whatever key it was
    // written.
    EXPECT_FALSE(clear.dump().find("\"pw\"") != std::string::npos);

    const auto back = cloud_record::toServer(sealed, payload);
    ASSERT_TRUE(back.has_value());
    // Update time 100 and creation time 50 differ, so swapping them on the way would show here.
    EXPECT_EQ(back->server, s);
    EXPECT_EQ(back->password, QString("pw"));
    EXPECT_EQ(back->keyPassphrase, QString("kp"));
}

TEST(PendingSyncOperationJson, ReadsLenientlyButNeedsAServerId)
{
    const Timestamp now = at(1000);
    const auto op = PendingSyncOperation::fromJson(
        Json{{"type", "weird"}, {"serverId", "s"}, {"serverData", {{"uuid", "s"}}}, {"createdAt", "garbage"}},
        now);
    EXPECT_EQ(op.type, SyncOperationType::push);
    EXPECT_EQ(op.createdAt, now);
    EXPECT_EQ(op.serverData, (Json{{"uuid", "s"}}));
    const PendingSyncOperation del{SyncOperationType::deleteServer, "d", std::nullopt, at(5)};
    EXPECT_EQ(PendingSyncOperation::fromJson(del.toJson(), now), del);
    // The exact text fixes key names, key order, the null for absent server data and the UTC time
    // with milliseconds.
    EXPECT_EQ(del.toJson().dump(),
              R"({"type":"delete","serverId":"d","serverData":null,"createdAt":"1970-01-01T00:00:05.000Z"})");
    EXPECT_THROW(PendingSyncOperation::fromJson(Json{{"type", "push"}, {"serverId", 7}}, now),
                 std::invalid_argument);
}

} // namespace
