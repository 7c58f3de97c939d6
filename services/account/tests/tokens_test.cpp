// Access tokens expire, refresh tokens are spent on use, a spent one ends its
// session, logout revokes, and no token or hash is kept in the clear.
#include "support/service_fixture.h"

#include "crypto.h"

#include <fstream>
#include <sstream>

namespace quorvanth::account::test {
namespace {

class TokensTest : public ServiceFixture
{
protected:
    // Sends no access token, so it also works after that one has expired. Success spends the given
    // token and returns a new pair under data; passing the same token again is what the tests call
    // a reuse.
    Reply refresh(const std::string& token)
    {
        return post("/api/auth/refresh", Json{{"refresh_token", token}});
    }
};

TEST_F(TokensTest, RefreshRotatesAndAReusedTokenEndsTheSession)
{
    const TestAccount account = registerAccount("ada@example.com");
    const Reply first = refresh(account.refreshToken);
    ASSERT_EQ(first.status, 200);
    const std::string rotated = first.data().at("refresh_token");
    const std::string access = first.data().at("access_token");
    EXPECT_NE(rotated, account.refreshToken);
    EXPECT_EQ(get("/api/auth/me", access).status, 200);

    // The first token was spent by the refresh above, so this is a replay. It must be refused and
    // must also end the session, which the two checks after it prove on the rotated pair.
    const Reply reused = refresh(account.refreshToken);
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(reused.body.at("error"), "Invalid or expired refresh token");
    // The reuse means the token leaked: whoever holds the rotated pair is out too.
    EXPECT_EQ(refresh(rotated).status, 401);
    EXPECT_EQ(get("/api/auth/me", access).status, 401);
}

// The periodic clean-up of the token table keeps spent tokens until they
// expire: a stolen token replayed after a clean-up still gives itself away.
TEST_F(TokensTest, AReuseIsDetectedAfterTheTokenTableWasCleanedUp)
{
    // The session under test goes through three tokens: the registered one and the rotated one are
    // spent, the renewed one is not. Two clean-ups fall in between, one at the sign-in and one at
    // the last refresh of the other session.
    const TestAccount account = registerAccount("ada@example.com");
    const Reply first = refresh(account.refreshToken);
    ASSERT_EQ(first.status, 200);
    const std::string rotated = first.data().at("refresh_token");
    // The table is cleaned up at most every ten minutes, on a sign-in or refresh.
    clock.advanceSeconds(11 * 60);
    // Eleven minutes are 660 seconds, past the ten-minute pause, so this sign-in sets off a
    // clean-up while the first token is already spent.
    const TestAccount other = login("ada@example.com");
    const Reply renewed = refresh(rotated);
    ASSERT_EQ(renewed.status, 200);
    const std::string access = renewed.data().at("access_token");
    clock.advanceSeconds(11 * 60);
    // The second clean-up is set off from the other session, so that the session under test is
    // left untouched until the replay.
    ASSERT_EQ(refresh(other.refreshToken).status, 200);

    // The oldest token must come first: its replay is what ends the session. The rotated token is
    // spent and would be refused in any case, while the renewed one was unused, so its refusal
    // shows that the session is gone.
    EXPECT_EQ(refresh(account.refreshToken).status, 401);
    EXPECT_EQ(refresh(rotated).status, 401);
    EXPECT_EQ(refresh(renewed.data().at("refresh_token")).status, 401) << "the leaked session ends";
    EXPECT_EQ(get("/api/auth/me", access).status, 401);
}

TEST_F(TokensTest, AReusedTokenEndsOnlyItsOwnSession)
{
    const TestAccount laptop = registerAccount("ada@example.com");
    const TestAccount desktop = login("ada@example.com");
    // The first refresh spends the token and the second replays it, which ends the laptop session.
    // The desktop session belongs to the same account and must keep both its tokens.
    ASSERT_EQ(refresh(laptop.refreshToken).status, 200);
    ASSERT_EQ(refresh(laptop.refreshToken).status, 401);
    EXPECT_EQ(get("/api/auth/me", desktop.accessToken).status, 200);
    EXPECT_EQ(refresh(desktop.refreshToken).status, 200);
}

TEST_F(TokensTest, AccessTokensAreShortLivedAndRefreshTokensExpire)
{
    const TestAccount account = registerAccount("ada@example.com");
    // Checks both sides of the limit: one second before the end the token still works, and at
    // exactly accessSeconds it is refused, so the lifetime excludes its last instant.
    clock.advanceSeconds(static_cast<double>(config.tokens.accessSeconds) - 1);
    EXPECT_EQ(get("/api/auth/me", account.accessToken).status, 200);
    clock.advanceSeconds(1);
    EXPECT_EQ(get("/api/auth/me", account.accessToken).status, 401);

    // The access token has just expired, yet the refresh token still buys a new pair, so the
    // refresh lifetime has to be the longer one.
    const Reply renewed = refresh(account.refreshToken);
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(get("/api/auth/me", renewed.data().at("access_token").get<std::string>()).status, 200);

    // The renewed token was issued at the current clock time, so a step of exactly refreshSeconds
    // lands on its own expiry.
    clock.advanceSeconds(static_cast<double>(config.tokens.refreshSeconds));
    EXPECT_EQ(refresh(renewed.data().at("refresh_token")).status, 401);
}

TEST_F(TokensTest, LogoutRevokesOnlyItsSession)
{
    const TestAccount laptop = registerAccount("ada@example.com");
    const TestAccount desktop = login("ada@example.com");
    EXPECT_EQ(
        post("/api/auth/logout", Json{{"refresh_token", laptop.refreshToken}}, laptop.accessToken).status,
        200);
    EXPECT_EQ(get("/api/auth/me", laptop.accessToken).status, 401);
    EXPECT_EQ(refresh(laptop.refreshToken).status, 401);
    EXPECT_EQ(get("/api/auth/me", desktop.accessToken).status, 200);
    // The bearer's session ends even when no refresh token comes along.
    EXPECT_EQ(sendRaw("POST", "/api/auth/logout", "", desktop.accessToken).status, 200);
    EXPECT_EQ(get("/api/auth/me", desktop.accessToken).status, 401);
    // The logout request did not name this refresh token. It is refused because it belongs to the
    // session of the access token that was sent.
    EXPECT_EQ(refresh(desktop.refreshToken).status, 401);
}

// Reads in binary so the bytes stay as stored. A file that cannot be opened yields an empty
// string, so a missing write-ahead log does no harm.
std::string readStoredFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(TokensTest, NoTokenOrHashIsStoredInTheClear)
{
    const TestAccount account = registerAccount("ada@example.com");
    const std::string recoveryHash = base64Encode(sha256("recovery"));
    post("/api/auth/setup-recovery-key",
         Json{{"recovery_key_hash", recoveryHash},
              {"recovery_encrypted_vault_key", "blob"},
              {"currentAuthHash", authHashFor("correct horse battery")}},
         account.accessToken);
    // Rotating adds a second pair to search for, so tokens issued by a refresh are covered as well
    // as those from registration.
    const Reply rotated = refresh(account.refreshToken);
    ASSERT_EQ(rotated.status, 200);
    // The one request that carries the password itself.
    ASSERT_TRUE(server->store().markResetRequired("ada@example.com"));
    Json reset = loginBody("ada@example.com", "correct horse battery");
    reset["password"] = "correct horse battery";
    // This value is a marker as well: it is expected in the files, and the search below relies on
    // finding it.
    reset["encrypted_symmetric_key"] = "new-vault";
    reset["key_salt"] = "salt";
    ASSERT_EQ(post("/api/auth/reset-login", reset).status, 200);

    // The hashes are searched for as raw bytes too, since a column holding the decoded form would
    // not match the base64 text.
    const Bytes rawAuthHash = *base64Decode(account.authHash);
    const Bytes rawRecoveryHash = *base64Decode(recoveryHash);
    const std::vector<std::pair<std::string, std::string>> secrets = {
        {"access token", account.accessToken},
        {"refresh token", account.refreshToken},
        {"rotated access token", rotated.data().at("access_token")},
        {"rotated refresh token", rotated.data().at("refresh_token")},
        {"auth hash (base64)", account.authHash},
        {"auth hash (raw)", std::string(rawAuthHash.begin(), rawAuthHash.end())},
        {"recovery hash (base64)", recoveryHash},
        {"recovery hash (raw)", std::string(rawRecoveryHash.begin(), rawRecoveryHash.end())},
        {"password", "correct horse battery"},
    };
    // In write-ahead mode SQLite keeps recent commits in the -wal file until a checkpoint, so the
    // main file alone could miss the latest writes.
    std::string stored;
    for (const char* file : {"account.sqlite", "account.sqlite-wal"})
        stored += readStoredFile(config.dataDir / file);
    ASSERT_FALSE(stored.empty());
    // Guards against an empty success: finding the marker from the last request proves that the
    // bytes read include recent data, so a secret not found below means something.
    ASSERT_NE(stored.find("new-vault"), std::string::npos);
    for (const auto& [name, secret] : secrets) {
        SCOPED_TRACE(name);
        EXPECT_EQ(stored.find(secret), std::string::npos);
    }
}

} // namespace
} // namespace quorvanth::account::test
