// One user can never read or change another user's account or records, even
// knowing their server ids or their refresh token.
#include "support/service_fixture.h"

namespace quorvanth::account::test {
namespace {

// The name doubles as encrypted_data, so an overwrite shows in both fields. The fixed updated_at
// lets tests compare whole records for equality after a round trip.
Json serverRecord(const std::string& uuid, const std::string& name)
{
    return Json{
        {"uuid", uuid}, {"name", name}, {"updated_at", "2026-01-01T00:00:00.000Z"}, {"encrypted_data", name}};
}

Json push(const std::vector<Json>& records)
{
    return Json{{"servers", records}, {"device_id", "dev"}};
}

class IsolationTest : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        alice = registerAccount("alice@example.com");
        mallory = registerAccount("mallory@example.com");
        // Each test starts with alice-1 stored under Alice. The assertion is fatal, so if this
        // push fails the test body doesn't run against an empty account and pass for the wrong
        // reason.
        ASSERT_EQ(
            post("/api/sync/servers", push({serverRecord("alice-1", "Alice's server")}), alice.accessToken)
                .status,
            200);
    }

    // Reads with Alice's own token, so it shows what she would see after whatever Mallory did.
    Json alicesRecords() { return get("/api/sync/servers", alice.accessToken).data(); }

    TestAccount alice;
    TestAccount mallory;
};

TEST_F(IsolationTest, AnotherUserSeesNoneOfTheRecords)
{
    EXPECT_EQ(get("/api/sync/servers", mallory.accessToken).data(), Json::array());
    // The since value lies long before the record's updated_at, so an empty list here can't be put
    // down to the time filter.
    EXPECT_EQ(get("/api/sync/servers?since=2000-01-01T00:00:00Z", mallory.accessToken).data(), Json::array());
}

TEST_F(IsolationTest, PushingAnotherUsersServerIdMakesOnlyAnOwnCopy)
{
    const Reply reply =
        post("/api/sync/servers", push({serverRecord("alice-1", "Overwritten")}), mallory.accessToken);
    // The push is accepted rather than refused: the same uuid then exists once per user, and the
    // two whole-list comparisons below show that neither copy replaced or joined the other.
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(alicesRecords(), Json::array({serverRecord("alice-1", "Alice's server")}));
    EXPECT_EQ(get("/api/sync/servers", mallory.accessToken).data(),
              Json::array({serverRecord("alice-1", "Overwritten")}));
}

TEST_F(IsolationTest, DeletingAnotherUsersServerIdLeavesTheirServer)
{
    // Deleting an id Mallory doesn't own still answers 200, so the status proves nothing about
    // Alice's record; the read after it does.
    EXPECT_EQ(post("/api/sync/delete", Json{{"uuid", "alice-1"}}, mallory.accessToken).status, 200);
    EXPECT_EQ(alicesRecords(), Json::array({serverRecord("alice-1", "Alice's server")}));
    // Nor does the tombstone reach Alice's next push.
    const Reply again =
        post("/api/sync/servers", push({serverRecord("alice-1", "Alice's server")}), alice.accessToken);
    EXPECT_EQ(again.data().at("deleted"), Json::array());
}

TEST_F(IsolationTest, AnotherUsersRefreshTokenCannotBeLoggedOut)
{
    EXPECT_EQ(
        post("/api/auth/logout", Json{{"refresh_token", alice.refreshToken}}, mallory.accessToken).status,
        200);
    // The logout also answers 200, so both of Alice's tokens are tried to show that her session
    // survived.
    EXPECT_EQ(get("/api/auth/me", alice.accessToken).status, 200);
    EXPECT_EQ(post("/api/auth/refresh", Json{{"refresh_token", alice.refreshToken}}).status, 200);
}

TEST_F(IsolationTest, AccountChangesReachOnlyTheTokensOwner)
{
    // The body names no account; only the access token says whose keys change. Both users
    // registered with the same password, so a change that hit Alice by mistake would pass the
    // current-hash check too and show up in her login below.
    EXPECT_EQ(post("/api/auth/update-e2ee-keys",
                   Json{{"new_auth_hash", authHashFor("mallory's")},
                        {"new_encrypted_symmetric_key", "m"},
                        {"currentAuthHash", authHashFor("correct horse battery")}},
                   mallory.accessToken)
                  .status,
              200);
    EXPECT_EQ(get("/api/auth/me", mallory.accessToken).data().at("email"), "mallory@example.com");
    const Reply aliceLogin =
        post("/api/auth/login-e2ee", loginBody("alice@example.com", "correct horse battery"));
    EXPECT_EQ(aliceLogin.status, 200);
    EXPECT_EQ(aliceLogin.data().at("e2ee").at("encrypted_symmetric_key"),
              "wrapped-vault-key-of-alice@example.com");

    // Deleting one account (with its own password) leaves the other's records.
    EXPECT_EQ(
        post("/api/profile/delete", Json{{"password", authHashFor("mallory's")}}, mallory.accessToken).status,
        200);
    // The deletion above confirms with the hash set by the earlier key change, so it has to come
    // after that change.
    EXPECT_EQ(alicesRecords(), Json::array({serverRecord("alice-1", "Alice's server")}));
}

} // namespace
} // namespace quorvanth::account::test
