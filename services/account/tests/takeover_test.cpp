// What a stolen access token cannot do: change how the account is opened
// (password, recovery key) without the password, or outlive a change of it.
#include "support/service_fixture.h"

#include "crypto.h"

namespace quorvanth::account::test {
namespace {

// Tests turn this text into a proof with authHashFor or loginBody before sending it, so one
// constant serves registration, sign-in and the currentAuthHash field.
constexpr const char* kPassword = "correct horse battery";

class TakeoverTest : public ServiceFixture
{
protected:
    // Leaves currentAuthHash out on purpose: each test adds the proof it wants to try. The hash is
    // built exactly as in recoverWithKey, and the two must stay the same or a key set up here
    // could not be used there.
    Json recoveryBody(const std::string& recoveryKey) const
    {
        return Json{{"recovery_key_hash", base64Encode(sha256(recoveryKey))},
                    {"recovery_encrypted_vault_key", "vault-under-" + recoveryKey}};
    }

    // Sends no access token: the hash of the recovery key is the whole proof. On success the
    // account gets a new password, so later sign-ins need the one passed here.
    Reply recoverWithKey(const std::string& email, const std::string& recoveryKey,
                         const std::string& password)
    {
        return post("/api/auth/recover-with-key",
                    Json{{"email", email},
                         {"recovery_key_hash", base64Encode(sha256(recoveryKey))},
                         {"new_auth_hash", authHashFor(password)},
                         {"new_encrypted_sym_key", "key-under-" + password},
                         {"key_salt", "c2FsdA=="}});
    }

    bool alive(const TestAccount& session) { return get("/api/auth/me", session.accessToken).status == 200; }

    // A successful call spends the refresh token, so ask once per session. A second call with the
    // same TestAccount would count as a reuse and end the session being checked.
    bool refreshable(const TestAccount& session)
    {
        return post("/api/auth/refresh", Json{{"refresh_token", session.refreshToken}}).status == 200;
    }
};

TEST_F(TakeoverTest, CredentialChangesNeedThePasswordAsWellAsTheToken)
{
    const TestAccount owner = registerAccount("ada@example.com", kPassword);
    const std::string stolenToken = owner.accessToken;
    struct Proof
    {
        const char* name;
        // An empty optional leaves the field out of the body altogether, which is a different
        // request from one that sends a wrong value.
        std::optional<Json> value;
    };
    // Absent, wrong, undecodable and wrongly typed proofs must all get the same 403 and message,
    // so a malformed field can neither slip past the check nor turn into another kind of error.
    const std::vector<Proof> proofs = {
        {"missing", std::nullopt},
        {"wrong", Json(authHashFor("a guess"))},
        {"not base64", Json("****")},
        {"a number", Json(42)},
    };
    const std::vector<std::pair<std::string, Json>> changes = {
        {"/api/auth/setup-recovery-key", recoveryBody("thief's key")},
        {"/api/auth/update-e2ee-keys",
         Json{{"new_auth_hash", authHashFor("thief's password")}, {"new_encrypted_symmetric_key", "k"}}},
    };
    // Two changes times four proofs make eight refused requests, all with a token that is itself
    // valid.
    for (const auto& [path, change] : changes) {
        for (const Proof& proof : proofs) {
            SCOPED_TRACE(path + " with the current password " + proof.name);
            Json body = change;
            if (proof.value)
                body["currentAuthHash"] = *proof.value;
            const Reply reply = post(path, body, stolenToken);
            EXPECT_EQ(reply.status, 403) << reply.raw;
            EXPECT_EQ(reply.body.value("error", ""), "Incorrect password");
            // Refused proofs count towards the sign-in back-off, which the next test drives to
            // 429. Letting time pass between attempts keeps that answer from replacing the 403
            // expected here.
            clock.advanceSeconds(10);
        }
    }
    // Lets any remaining wait run out before the sign-ins below. With the eight steps of 10
    // seconds this makes 380 simulated seconds, and the access token must outlive them because it
    // is used again at the end.
    clock.advanceSeconds(300);
    // Nothing changed: the thief's recovery key opens nothing, the password still works.
    EXPECT_EQ(recoverWithKey("ada@example.com", "thief's key", "thief's password").status, 401);
    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", kPassword)).status, 200);
    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", "thief's password")).status, 401);

    // With the password the same requests go through.
    Json body = recoveryBody("own key");
    // The counterpart to the refusals: a body of the same shape passes once the proof is right, so
    // the 403 answers came from the proof and not from the rest of the request.
    body["currentAuthHash"] = authHashFor(kPassword);
    EXPECT_EQ(post("/api/auth/setup-recovery-key", body, stolenToken).status, 200);
}

TEST_F(TakeoverTest, GuessingThePasswordThroughAStolenTokenBacksOffLikeASignIn)
{
    const TestAccount owner = registerAccount("ada@example.com", kPassword);
    Json body = recoveryBody("thief's key");
    // The limit comes from the configuration, so the test follows a changed setting. The clock
    // stands still here, so no wait can run out between guesses.
    for (int i = 0; i < config.signInBackoff.freeAttempts; ++i) {
        body["currentAuthHash"] = authHashFor("guess " + std::to_string(i));
        ASSERT_EQ(post("/api/auth/setup-recovery-key", body, owner.accessToken).status, 403);
    }
    body["currentAuthHash"] = authHashFor(kPassword);
    // Even the right password gets 429 now. If it were let through, the back-off would not slow a
    // guesser down at all.
    EXPECT_EQ(post("/api/auth/setup-recovery-key", body, owner.accessToken).status, 429);
    // One count for the account: sign-ins wait too.
    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", kPassword)).status, 429);
}

TEST_F(TakeoverTest, APasswordChangeEndsEveryOtherSession)
{
    // Registration also opens a session, so this account has three: the one making the change and
    // two from sign-ins. The second account shows that the revocation stays within one account.
    const TestAccount changer = registerAccount("ada@example.com", kPassword);
    const TestAccount laptop = login("ada@example.com", kPassword);
    const TestAccount thief = login("ada@example.com", kPassword);
    const TestAccount other = registerAccount("bob@example.com", kPassword);

    const Reply changed = post("/api/auth/update-e2ee-keys",
                               Json{{"new_auth_hash", authHashFor("new password")},
                                    {"new_encrypted_symmetric_key", "key-under-new"},
                                    {"currentAuthHash", authHashFor(kPassword)}},
                               changer.accessToken);
    ASSERT_EQ(changed.status, 200) << changed.raw;
    EXPECT_TRUE(alive(changer));
    // Both tokens are tried, because a session whose refresh token still worked could fetch itself
    // a new access token.
    for (const TestAccount* ended : {&laptop, &thief}) {
        EXPECT_FALSE(alive(*ended));
        EXPECT_FALSE(refreshable(*ended));
    }
    // The session that made the change keeps its refresh token too, not just the access token it
    // holds at the moment.
    EXPECT_TRUE(refreshable(changer));
    EXPECT_TRUE(alive(other));
}

TEST_F(TakeoverTest, RecoveryAndKeyResetEndEverySessionOfTheAccount)
{
    struct Road
    {
        const char* name;
        std::string email;
        std::function<Reply(const std::string&)> run;
    };
    // Both roads run against the same server, so each has its own address; registering one address
    // twice would clash.
    const std::vector<Road> roads = {
        {"recovery with the key", "ada@example.com",
         [this](const std::string& email) { return recoverWithKey(email, "own key", "recovered password"); }},
        {"key reset", "bob@example.com",
         [this](const std::string& email) {
             // The reset is switched on directly in the store, since reset-login is the step under
             // test. EXPECT is needed here: a fatal ASSERT returns without a value, which does not
             // compile in a lambda that returns a Reply.
             EXPECT_TRUE(server->store().markResetRequired(email));
             Json body = loginBody(email, kPassword);
             body["password"] = "plain";
             body["encrypted_symmetric_key"] = "fresh-vault";
             body["key_salt"] = "c2FsdA==";
             return post("/api/auth/reset-login", body);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const TestAccount first = registerAccount(road.email, kPassword);
        Json body = recoveryBody("own key");
        body["currentAuthHash"] = authHashFor(kPassword);
        // Just the first road uses this key. Setting it up for both keeps the loop free of special
        // cases.
        ASSERT_EQ(post("/api/auth/setup-recovery-key", body, first.accessToken).status, 200);
        const TestAccount second = login(road.email, kPassword);

        const Reply reply = road.run(road.email);
        ASSERT_EQ(reply.status, 200) << reply.raw;
        // Unlike a password change, these roads spare no earlier session: neither request is made
        // from one.
        for (const TestAccount* ended : {&first, &second}) {
            EXPECT_FALSE(alive(*ended));
            EXPECT_FALSE(refreshable(*ended));
        }
        // The reply carries a fresh session, which must survive the revocation that the same
        // request caused.
        EXPECT_EQ(get("/api/auth/me", reply.data().at("access_token").get<std::string>()).status, 200);
    }
}

} // namespace
} // namespace quorvanth::account::test
