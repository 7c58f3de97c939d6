// Server-list records: stored and served as pushed, "since" for what changed,
// tombstones for deletions, and an older copy never replacing a newer one.
#include "support/service_fixture.h"

#include "iso_time.h"

#include <algorithm>

namespace quorvanth::account::test {
namespace {

Json record(const std::string& uuid, const std::string& updatedAt, const std::string& name = "Server")
{
    // Members deliberately not in alphabetical order: they must come back as sent.
    Json json = Json::object();
    json["uuid"] = uuid;
    json["name"] = name;
    json["protocol"] = "sftp";
    json["updated_at"] = updatedAt;
    json["encrypted_data"] = "payload-" + name;
    return json;
}

class SyncTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        account = registerAccount("ada@example.com");
    }

    Reply push(const std::vector<Json>& records)
    {
        return post("/api/sync/servers", Json{{"servers", records}, {"device_id", "dev"}},
                    account.accessToken);
    }
    Reply fetch(const std::optional<std::string>& since = std::nullopt)
    {
        return get(since ? "/api/sync/servers?since=" + *since : "/api/sync/servers", account.accessToken);
    }

    TestAccount account;
};

TEST_F(SyncTest, RecordsComeBackExactlyAsPushed)
{
    const Json one = record("s-1", "2026-03-01T10:00:00.000Z", "One");
    const Json two = record("s-2", "2026-03-01T10:00:00.000Z", "Two");
    const Reply pushed = push({one, two});
    ASSERT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.data().at("synced"), Json::array({"s-1", "s-2"}));
    const Reply fetched = fetch();
    EXPECT_EQ(fetched.data().dump(), Json::array({one, two}).dump());
}

TEST_F(SyncTest, SinceGivesOnlyWhatChangedFromThatTimestamp)
{
    push({record("s-1", "2026-03-01T10:00:00Z")});
    clock.advanceSeconds(5);
    const std::string afterFirst = fetch().body.at("timestamp");
    clock.advanceSeconds(5);
    const Reply second = push({record("s-2", "2026-03-01T10:00:00Z")});
    clock.advanceSeconds(5);

    const Reply changed = fetch(afterFirst);
    ASSERT_EQ(changed.status, 200);
    ASSERT_EQ(changed.data().size(), 1u);
    EXPECT_EQ(changed.data()[0].at("uuid"), "s-2");
    // The push's own timestamp includes what it wrote; a time after it nothing.
    EXPECT_EQ(fetch(second.body.at("timestamp").get<std::string>()).data().size(), 1u);
    EXPECT_EQ(fetch(formatIsoTime(clock.nowMicros())).data(), Json::array());
    // An offset is honoured: the same instant written in another zone.
    const std::int64_t firstMicros = *parseIsoTime(afterFirst);
    const std::string inParis = formatIsoTime(firstMicros + 3600LL * kMicrosPerSecond);
    EXPECT_EQ(fetch(inParis.substr(0, inParis.size() - 1) + "%2B01:00").data().size(), 1u);
}

TEST_F(SyncTest, DeletedServersAreNotServedAndComeBackAsDeletedWhenPushed)
{
    push({record("s-1", "2026-03-01T10:00:00Z"), record("s-2", "2026-03-01T10:00:00Z")});
    const Reply deleted =
        post("/api/sync/delete", Json{{"uuid", "s-1"}, {"device_id", "dev"}}, account.accessToken);
    ASSERT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body.at("success"), true);

    const Reply fetched = fetch();
    ASSERT_EQ(fetched.data().size(), 1u);
    EXPECT_EQ(fetched.data()[0].at("uuid"), "s-2");

    // A device that missed the deletion pushes the server again, even edited later.
    const Reply stalePush =
        push({record("s-1", "2026-04-01T10:00:00Z"), record("s-2", "2026-03-01T10:00:00Z")});
    EXPECT_EQ(stalePush.data().at("deleted"), Json::array({"s-1"}));
    EXPECT_EQ(stalePush.data().at("synced"), Json::array({"s-2"}));
    EXPECT_EQ(fetch().data().size(), 1u);

    // Deleting a server the account never had still leaves a tombstone.
    post("/api/sync/delete", Json{{"uuid", "never-pushed"}}, account.accessToken);
    EXPECT_EQ(push({record("never-pushed", "2026-04-01T10:00:00Z")}).data().at("deleted"),
              Json::array({"never-pushed"}));
}

// Past 1 MiB an answer is read from the database a page at a time while it
// is sent: every record once, in order, the same JSON as a short answer; and
// the pages read stay in no pooled connection's cache once it is out, so
// large answers leave no memory behind.
TEST_F(SyncTest, ALargeAnswerServesEveryRecordInOrderAndLeavesNoPagesCached)
{
    std::vector<std::string> uuids;
    for (int batch = 0; batch < 3; ++batch) {
        std::vector<Json> records;
        for (int i = 0; i < 800; ++i) {
            uuids.push_back("r-" + std::to_string(batch) + "-" + std::to_string(i));
            Json json = record(uuids.back(), "2026-03-01T10:00:00Z");
            json["encrypted_data"] = std::string(900, static_cast<char>('a' + i % 26));
            records.push_back(json);
        }
        ASSERT_EQ(push(records).status, 200);
        // One push is one change: its records come in the order of their uuids.
        std::sort(uuids.end() - 800, uuids.end());
        clock.advanceSeconds(1);
    }
    // One record of the first push changed: it moves to the end.
    ASSERT_EQ(push({record("r-0-5", "2026-03-02T10:00:00Z", "renamed")}).status, 200);
    uuids.erase(std::find(uuids.begin(), uuids.end(), "r-0-5"));
    uuids.push_back("r-0-5");

    const Reply fetched = fetch();
    ASSERT_EQ(fetched.status, 200);
    ASSERT_GT(fetched.raw.size(), 2u * 1024 * 1024);
    const Json& data = fetched.data();
    ASSERT_EQ(data.size(), uuids.size());
    for (std::size_t i = 0; i < uuids.size(); ++i)
        ASSERT_EQ(data[i].at("uuid"), uuids[i]) << i;
    EXPECT_EQ(data.back().at("name"), "renamed");
    EXPECT_EQ(data.front().at("encrypted_data"), std::string(900, 'a'));
    EXPECT_LT(server->store().cachedPageBytes(), 64u * 1024);
}

TEST_F(SyncTest, AnOlderCopyDoesNotReplaceANewerOne)
{
    push({record("s-1", "2026-03-02T10:00:00Z", "Newer")});
    const Reply older = push({record("s-1", "2026-03-01T10:00:00Z", "Older")});
    EXPECT_EQ(older.data().at("synced"), Json::array());
    ASSERT_EQ(older.data().at("errors").size(), 1u);
    EXPECT_EQ(older.data().at("errors")[0].at("uuid"), "s-1");
    EXPECT_EQ(fetch().data()[0].at("name"), "Newer");

    // The same time replaces (the device re-encrypted it, say), as does a copy without a time.
    push({record("s-1", "2026-03-02T10:00:00Z", "Same time")});
    EXPECT_EQ(fetch().data()[0].at("name"), "Same time");
    push({Json{{"uuid", "s-1"}, {"name", "No time"}}});
    EXPECT_EQ(fetch().data()[0].at("name"), "No time");
}

class QuotaTest : public ServiceFixture
{
};

TEST_F(QuotaTest, RecordTextCountsInBytesAndAPushThatShrinksIsTaken)
{
    config.quota.bytes = 2000;
    const TestAccount account = registerAccount("ada@example.com");
    const auto record = [](const std::string& uuid, std::size_t padding) {
        return Json{{"uuid", uuid}, {"payload", std::string(padding, 'p')}};
    };
    const auto push = [&](const Json& servers) {
        return post("/api/sync/servers", Json{{"servers", servers}}, account.accessToken);
    };
    ASSERT_EQ(push(Json::array({record("a", 900), record("b", 900)})).status, 200);
    const Reply over = push(Json::array({record("c", 300)}));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body.value("error", ""),
              "The account's storage is full: it keeps at most 10000 server records and 1 KiB");
    EXPECT_EQ(get("/api/sync/servers", account.accessToken).data().size(), 2u);
    // Growing a stored record past the quota is refused too; shrinking one is taken.
    EXPECT_EQ(push(Json::array({record("a", 1200)})).status, 413);
    EXPECT_EQ(push(Json::array({record("a", 100)})).status, 200);
    EXPECT_EQ(push(Json::array({record("c", 300)})).status, 200);
}

// A device pushes each server it saves alone: every such push is held to the
// record quota like a push of many, tombstones counting as records.
TEST_F(QuotaTest, RecordsPushedOneAtATimeStopAtTheRecordQuota)
{
    config.quota.records = 3;
    const TestAccount account = registerAccount("ada@example.com");
    const auto pushOne = [&](const std::string& uuid, const std::string& name) {
        return post("/api/sync/servers",
                    Json{{"servers", Json::array({Json{{"uuid", uuid}, {"name", name}}})}},
                    account.accessToken)
            .status;
    };
    EXPECT_EQ(pushOne("a", "A"), 200);
    EXPECT_EQ(pushOne("b", "B"), 200);
    EXPECT_EQ(post("/api/sync/delete", Json{{"uuid", "b"}}, account.accessToken).status, 200);
    EXPECT_EQ(pushOne("c", "C"), 200);
    const Reply over =
        post("/api/sync/servers", Json{{"servers", Json::array({Json{{"uuid", "d"}, {"name", "D"}}})}},
             account.accessToken);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body.value("error", ""),
              "The account's storage is full: it keeps at most 3 server records and 16384 KiB");
    // Changing a record the account holds does not grow it.
    EXPECT_EQ(pushOne("a", "A, renamed"), 200);
    EXPECT_EQ(get("/api/sync/servers", account.accessToken).data().size(), 2u);
}

// However large the byte quota, the answer that fetches the whole account
// stays within what the app reads: a push past that is refused whole.
TEST_F(QuotaTest, NoPushMakesTheFetchAnswerLongerThanTheAppReads)
{
    config.quota.bytes = 1024 * 1024;
    config.quota.answerBytes = 4000;
    const TestAccount account = registerAccount("ada@example.com");
    const auto record = [](int index) {
        return Json{{"uuid", "r" + std::to_string(index)}, {"payload", std::string(900, 'p')}};
    };
    int stored = 0;
    Reply reply;
    while ((reply = post("/api/sync/servers", Json{{"servers", Json::array({record(stored)})}},
                         account.accessToken))
               .status == 200)
        ++stored;
    EXPECT_EQ(reply.status, 413);
    EXPECT_GT(stored, 0);
    const Reply fetched = get("/api/sync/servers", account.accessToken);
    EXPECT_EQ(fetched.data().size(), std::size_t(stored));
    EXPECT_LE(fetched.raw.size(), config.quota.answerBytes);
    EXPECT_GT(fetched.raw.size() + record(stored).dump().size(), config.quota.answerBytes);
}

} // namespace
} // namespace quorvanth::account::test
