// Every endpoint the app's account client calls, with the statuses and the JSON
// members it reads, through one account's whole life.
#include "support/service_fixture.h"

#include "crypto.h"
#include "iso_time.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace quorvanth::account::test {
namespace {

using Check = std::function<void(const Reply&)>;

// Shared by registration, login, recovery and reset, which answer with the same session object.
// wrappedKey is the vault key expected at that moment, so a caller also proves which key the
// account now holds. A missing member makes at() throw and fails the test.
void expectSessionShape(const Reply& reply, const std::string& email, const std::string& wrappedKey)
{
    const Json& data = reply.data();
    EXPECT_TRUE(data.at("access_token").is_string());
    EXPECT_TRUE(data.at("refresh_token").is_string());
    EXPECT_EQ(data.at("user").at("email"), email);
    EXPECT_TRUE(data.at("user").at("id").is_string());
    EXPECT_EQ(data.at("e2ee").at("encrypted_symmetric_key"), wrappedKey);
}

// A missing outbox gives an empty list, since directory_iterator would throw on it. The order of
// entries is unspecified, so callers assert a count of one before they use files[0].
std::vector<std::filesystem::path> outboxFiles(const std::filesystem::path& dataDir)
{
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(dataDir / "outbox")) {
        for (const auto& entry : std::filesystem::directory_iterator(dataDir / "outbox"))
            files.push_back(entry.path());
    }
    return files;
}

// Read as binary so that line ends stay as written; the mail check looks for \r\n. A file that
// cannot be opened comes back as an empty string.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndpointsTest : public ServiceFixture
{
};

TEST_F(EndpointsTest, OneAccountThroughEveryEndpoint)
{
    const std::string email = "ada@example.com";
    // SHA-256 gives 32 bytes, so the base64 has the same shape as an auth hash; the wrong recovery
    // key below is built alike and fails on its value, not its form.
    const std::string recoveryHash = base64Encode(sha256("recovery key"));
    std::string access;
    std::string refresh;
    // Captures by reference and overwrites the tokens that later steps send. A step that does not
    // call it leaves the earlier session in use.
    const auto keepTokens = [&](const Reply& reply) {
        access = reply.data().at("access_token");
        refresh = reply.data().at("refresh_token");
    };

    // The local variable hides the fixture's method of the same name even within its own
    // initializer, so the call needs this->.
    Json registerBody = this->registerBody(email, "first password");
    // Built ahead of the table; its new_auth_hash is what makes "third password" the valid one for
    // the steps after recovery.
    Json recoverBody = Json::object();
    recoverBody["email"] = email;
    recoverBody["recovery_key_hash"] = recoveryHash;
    recoverBody["new_auth_hash"] = authHashFor("third password");
    recoverBody["new_encrypted_sym_key"] = "key-under-third";
    recoverBody["key_salt"] = "salt";
    recoverBody["device_id"] = "dev";
    recoverBody["device_name"] = "Linux";
    recoverBody["platform"] = "linux";
    Json pushBody = Json::object();
    pushBody["servers"] = Json::array({Json{{"uuid", "s-1"}, {"name", "One"}, {"encrypted_data", "blob"}}});
    pushBody["device_id"] = "dev";

    // One request and what its answer must look like. Fields are filled by position in the table
    // below.
    struct Step
    {
        const char* name;
        std::string method;
        std::string path;
        // A function, called when the step runs, because some bodies depend on earlier answers:
        // the refresh step must send the token held by then. nullopt means a request without a
        // body.
        std::function<std::optional<Json>()> body;
        // When true, the step sends the access token as it stands at that moment, not as it stood
        // when the table was built.
        bool authenticated;
        int status;
        Check check;
    };
    // The order is part of the test: each step works on the account as the steps before it left
    // it. The valid password goes from first to second to third, and the wrapped key changes along
    // with it.
    const std::vector<Step> steps = {
        {"register", "POST", "/api/auth/register-e2ee", [&] { return registerBody; }, false, 201,
         [&](const Reply& r) {
             expectSessionShape(r, email, "wrapped-vault-key-of-" + email);
             EXPECT_EQ(r.data().at("user").at("name"), "Ada");
             keepTokens(r);
         }},
        {"login", "POST", "/api/auth/login-e2ee", [&] { return loginBody(email, "first password"); }, false,
         200,
         [&](const Reply& r) {
             expectSessionShape(r, email, "wrapped-vault-key-of-" + email);
             keepTokens(r);
         }},
        {"me", "GET", "/api/auth/me", [] { return std::nullopt; }, true, 200,
         [&](const Reply& r) { EXPECT_EQ(r.data().at("email"), email); }},
        {"change password", "POST", "/api/auth/update-e2ee-keys",
         [] {
             // Changing the password also replaces the wrapped vault key, and the current hash has
             // to be given although the request carries a token. The member names mix two styles
             // and must be sent as they are.
             return Json{{"new_auth_hash", authHashFor("second password")},
                         {"new_encrypted_symmetric_key", "key-under-second"},
                         {"currentAuthHash", authHashFor("first password")}};
         },
         true, 200, [](const Reply& r) { EXPECT_EQ(r.body.at("success"), true); }},
        {"old password refused", "POST", "/api/auth/login-e2ee",
         [&] { return loginBody(email, "first password"); }, false, 401,
         [](const Reply& r) { EXPECT_EQ(r.body.at("error"), "Invalid email or password"); }},
        {"new password", "POST", "/api/auth/login-e2ee", [&] { return loginBody(email, "second password"); },
         false, 200, [&](const Reply& r) { expectSessionShape(r, email, "key-under-second"); }},
        {"set up recovery key", "POST", "/api/auth/setup-recovery-key",
         [&] {
             // The token sent here is still the one from the first login, as the step with the new
             // password keeps none. The session that changed the password therefore has to survive
             // the change.
             return Json{{"recovery_key_hash", recoveryHash},
                         {"recovery_encrypted_vault_key", "key-under-recovery"},
                         {"currentAuthHash", authHashFor("second password")}};
         },
         true, 200, [](const Reply& r) { EXPECT_EQ(r.body.at("success"), true); }},
        {"recovery blob", "POST", "/api/auth/get-recovery-vault-key",
         [&] {
             return Json{{"email", email}, {"recovery_key_hash", recoveryHash}};
         },
         false, 200,
         [](const Reply& r) {
             // The blob stored by the step before comes back unchanged, to a caller who has the
             // recovery key hash and no token.
             EXPECT_EQ(r.data().at("recovery_encrypted_vault_key"), "key-under-recovery");
         }},
        {"wrong recovery key", "POST", "/api/auth/get-recovery-vault-key",
         [&] {
             return Json{{"email", email}, {"recovery_key_hash", base64Encode(sha256("other"))}};
         },
         false, 401, [](const Reply& r) { EXPECT_EQ(r.body.at("error"), "Invalid email or recovery key"); }},
        {"recover with key", "POST", "/api/auth/recover-with-key", [&] { return recoverBody; }, false, 200,
         [&](const Reply& r) {
             // Recovery signs the user in as well: it answers with a full session around the new
             // wrapped key, and the following steps run on its tokens.
             expectSessionShape(r, email, "key-under-third");
             keepTokens(r);
         }},
        {"recovered password", "POST", "/api/auth/login-e2ee",
         [&] { return loginBody(email, "third password"); }, false, 200,
         [&](const Reply& r) { EXPECT_TRUE(r.data().at("user").at("has_recovery_key")); }},
        {"forgot password", "POST", "/api/email/forgot-password",
         [&] {
             return Json{{"email", email}};
         },
         false, 200,
         [&](const Reply& r) {
             EXPECT_EQ(r.body.at("success"), true);
             const auto files = outboxFiles(config.dataDir);
             // Inside a lambda a fatal assertion leaves just the lambda; it guards files[0], and
             // the table goes on with the next step.
             ASSERT_EQ(files.size(), 1u);
             EXPECT_NE(readFile(files[0]).find("To: <" + email + ">\r\n"), std::string::npos);
         }},
        {"refresh", "POST", "/api/auth/refresh",
         [&] {
             // Reads refresh when the step runs, which is the token issued by the recovery step,
             // since the login after it keeps none.
             return Json{{"refresh_token", refresh}};
         },
         false, 200,
         [&](const Reply& r) {
             // A refresh must hand out a new refresh token. The comparison has to come before
             // keepTokens, which overwrites the old value.
             EXPECT_NE(r.data().at("refresh_token"), refresh);
             keepTokens(r);
         }},
        {"push servers", "POST", "/api/sync/servers", [&] { return pushBody; }, true, 200,
         [](const Reply& r) {
             EXPECT_EQ(r.data().at("deleted"), Json::array());
             EXPECT_EQ(r.data().at("errors"), Json::array());
             // The timestamp sits beside 'data' at the top level of the answer, so it is read from
             // the body and not through data().
             EXPECT_TRUE(parseIsoTime(r.body.at("timestamp").get<std::string>()));
         }},
        {"fetch servers", "GET", "/api/sync/servers", [] { return std::nullopt; }, true, 200,
         [&](const Reply& r) {
             // The record comes back whole, including encrypted_data, and equal to what was
             // pushed.
             EXPECT_EQ(r.data(), pushBody["servers"]);
             EXPECT_TRUE(parseIsoTime(r.body.at("timestamp").get<std::string>()));
         }},
        {"delete server", "POST", "/api/sync/delete",
         [] {
             return Json{{"uuid", "s-1"}, {"device_id", "dev"}};
         },
         true, 200, [](const Reply& r) { EXPECT_EQ(r.body.at("success"), true); }},
        {"fetch after delete", "GET", "/api/sync/servers?since=2000-01-01T00%3A00%3A00.000Z",
         [] { return std::nullopt; }, true, 200, [](const Reply& r) { EXPECT_EQ(r.data(), Json::array()); }},
        {"wrong password for deletion", "POST", "/api/profile/delete",
         [] {
             // This password was valid earlier and was replaced by the recovery. The answer is 403
             // rather than 401: the token is good, the confirmation is not.
             return Json{{"password", authHashFor("second password")}};
         },
         true, 403, [](const Reply& r) { EXPECT_EQ(r.body.at("success"), false); }},
        {"delete account", "POST", "/api/profile/delete",
         [] {
             // The member is called password but carries the auth hash, as at sign-in.
             return Json{{"password", authHashFor("third password")}};
         },
         true, 200, [](const Reply& r) { EXPECT_EQ(r.body.at("success"), true); }},
        {"deleted account cannot sign in", "POST", "/api/auth/login-e2ee",
         [&] { return loginBody(email, "third password"); }, false, 401, [](const Reply&) {}},
        {"deleted account's token is dead", "GET", "/api/auth/me", [] { return std::nullopt; }, true, 401,
         [](const Reply&) {}},
    };
    // Expectations inside the loop are not fatal, so after one failure the later steps still run
    // and may fail because of it; the first trace is the one to read.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const Reply reply =
            send(step.method, step.path, step.body(), step.authenticated ? access : std::string());
        EXPECT_EQ(reply.status, step.status) << reply.raw;
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        // Holds the flag to the status for each step: true below 400 and false from there on.
        EXPECT_EQ(reply.body.at("success"), reply.status < 400);
        if (reply.status >= 400) {
            EXPECT_TRUE(reply.body.at("error").is_string());
        }
        // Comes last because it may replace the tokens and the body of the next step is built from
        // them.
        step.check(reply);
    }
}

TEST_F(EndpointsTest, LogoutEndsTheSession)
{
    // Logout is given both tokens of the session. The two checks at the end show that neither
    // works afterwards, so a client cannot refresh its way back in.
    const TestAccount account = registerAccount("ada@example.com");
    const Reply reply =
        post("/api/auth/logout", Json{{"refresh_token", account.refreshToken}}, account.accessToken);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(get("/api/auth/me", account.accessToken).status, 401);
    EXPECT_EQ(post("/api/auth/refresh", Json{{"refresh_token", account.refreshToken}}).status, 401);
}

TEST_F(EndpointsTest, AccountMarkedResetRequiredGets409UntilItsKeysAreReset)
{
    const TestAccount account = registerAccount("ada@example.com", "my password");
    // A recovery key is set up before the account is marked, so that the reset has one to drop.
    post("/api/auth/setup-recovery-key",
         Json{{"recovery_key_hash", base64Encode(sha256("rk"))},
              {"recovery_encrypted_vault_key", "old-vault"},
              {"currentAuthHash", authHashFor("my password")}},
         account.accessToken);
    // Set straight in the store of the running service; a true result is required, or the steps
    // below would be testing an ordinary account.
    ASSERT_TRUE(server->store().markResetRequired("ada@example.com"));

    // A wrong password still gets 401: the 409 tells nothing to someone without it.
    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", "guess")).status, 401);
    const Reply refused = post("/api/auth/login-e2ee", loginBody("ada@example.com", "my password"));
    EXPECT_EQ(refused.status, 409);
    // Here the error is a fixed code rather than a sentence.
    EXPECT_EQ(refused.body.at("error"), "E2EE_RESET_REQUIRED");

    Json reset = Json::object();
    reset["email"] = "ada@example.com";
    reset["password"] = "my password";
    reset["auth_hash"] = authHashFor("my password");
    reset["encrypted_symmetric_key"] = "new-vault";
    reset["key_salt"] = "salt";
    reset["device_id"] = "dev";
    reset["device_name"] = "Linux";
    reset["platform"] = "linux";
    // A copy that differs in its auth hash alone. Its 401 must also leave the mark in place: had
    // it reset the account, the correct request after it would get 409.
    Json wrongReset = reset;
    wrongReset["auth_hash"] = authHashFor("guess");
    EXPECT_EQ(post("/api/auth/reset-login", wrongReset).status, 401);

    const Reply done = post("/api/auth/reset-login", reset);
    ASSERT_EQ(done.status, 200) << done.raw;
    expectSessionShape(done, "ada@example.com", "new-vault");
    // The old recovery blob wraps a vault key that is gone.
    EXPECT_FALSE(done.data().at("user").at("has_recovery_key"));

    const Reply after = post("/api/auth/login-e2ee", loginBody("ada@example.com", "my password"));
    EXPECT_EQ(after.status, 200);
    // Signing in again shows that the new key was stored and not merely echoed in the answer to
    // the reset.
    EXPECT_EQ(after.data().at("e2ee").at("encrypted_symmetric_key"), "new-vault");
    // A healthy account's vault key is not replaced behind its records' back.
    EXPECT_EQ(post("/api/auth/reset-login", reset).status, 409);
}

TEST_F(EndpointsTest, RegisteringAnAddressTwiceIsRefusedWhateverItsLetterCase)
{
    registerAccount("ada@example.com");
    // The address differs from the stored one in letter case alone, and the password is another,
    // so the conflict can come from the address only.
    const Reply again = post("/api/auth/register-e2ee", registerBody("Ada@Example.COM", "other password"));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.at("error"), "An account with this email already exists");
    // And sign-in finds the account whatever the case the address is typed in.
    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ADA@example.com", "correct horse battery")).status,
              200);
}

TEST_F(EndpointsTest, ForgotPasswordAnswersAlikeForUnknownAddressesAndWritesNoMail)
{
    registerAccount("ada@example.com");
    const Reply unknown = post("/api/email/forgot-password", Json{{"email", "nobody@example.com"}});
    const Reply known = post("/api/email/forgot-password", Json{{"email", "ada@example.com"}});
    EXPECT_EQ(unknown.status, 200);
    // Compares the raw text, so nothing that varies from request to request, such as a time or an
    // id, may appear in this answer.
    EXPECT_EQ(unknown.raw, known.raw);
    const auto files = outboxFiles(config.dataDir);
    // Two requests and one file: the mail belongs to the known address, and the unknown one left
    // nothing behind.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".eml");
}

// An account stored by a service that hashed with other (heavier) Argon2id
// parameters: they are kept with its verifier, so it still signs in, and its
// first sign-in makes the verifier again with the current parameters.
TEST_F(EndpointsTest, VerifierOfOlderParametersStillSignsInAndIsRenewedAtSignIn)
{
    // The store belongs to the running service, so it has to be started before a user can be put
    // there.
    start();
    const Argon2Params older{2, 256, 1};
    // Guards the test itself: if the current parameters ever became equal to these, a renewal
    // could not be told from none.
    ASSERT_NE(older, config.argon2);
    PasswordVerifier olderVerifier(older);
    NewUser user;
    user.email = "ada@example.com";
    // The verifier is made from the decoded bytes of the auth hash, not from its base64 text; it
    // has to match what the service derives at sign-in.
    user.verifier = olderVerifier.create(*base64Decode(authHashFor("my password")));
    user.encryptedSymmetricKey = "wrapped";
    user.keySalt = "salt";
    // Stored directly, since an account registered through the endpoint would not get the older
    // parameters.
    ASSERT_TRUE(server->store().createUser(user));
    // Looks the user up again on each call and returns a copy, so every check sees what is stored
    // at that moment.
    const auto stored = [&] { return server->store().userByEmail("ada@example.com")->verifier; };

    EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", "guess")).status, 401);
    EXPECT_EQ(stored().params, older) << "a wrong password renews nothing";
    EXPECT_EQ(stored().hash, user.verifier.hash);

    const Reply first = post("/api/auth/login-e2ee", loginBody("ada@example.com", "my password"));
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_EQ(stored().params, config.argon2);
    // The renewed verifier has a fresh salt, which shows it was made anew and not just relabelled
    // with the current parameters.
    EXPECT_NE(stored().salt, user.verifier.salt);

    // After the renewal the right password must still give 200 and a wrong one 401, so the new
    // verifier was made from the hash that had just been checked.
    for (const std::string password : {"my password", "guess"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(post("/api/auth/login-e2ee", loginBody("ada@example.com", password)).status,
                  password == "guess" ? 401 : 200);
    }
    // The deletion confirmation checks the same verifier.
    EXPECT_EQ(post("/api/profile/delete", Json{{"password", authHashFor("my password")}},
                   first.data().at("access_token"))
                  .status,
              200);
}

TEST_F(EndpointsTest, ProtectedEndpointsRefuseMissingAndUnknownTokens)
{
    // Pairs of method and path, since /api/sync/servers needs a token for reading and for pushing
    // alike.
    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "/api/auth/me"},
        {"POST", "/api/auth/logout"},
        {"POST", "/api/auth/update-e2ee-keys"},
        {"POST", "/api/auth/setup-recovery-key"},
        {"POST", "/api/profile/delete"},
        {"GET", "/api/sync/servers"},
        {"POST", "/api/sync/servers"},
        {"POST", "/api/sync/delete"},
    };
    for (const auto& [method, path] : endpoints) {
        // No token and an unknown one get the same status and message, so the answer does not tell
        // which it was.
        for (const std::string token : {"", "not-a-token"}) {
            SCOPED_TRACE(method + " " + path + " token '" + token + "'");
            // The body is an empty object, which lacks the fields some of these endpoints require.
            // A 401 rather than a 400 shows that the token is checked before the body.
            const Reply reply = send(method, path, Json::object(), token);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.body.at("error"), "Invalid or expired access token");
        }
    }
}

} // namespace
} // namespace quorvanth::account::test
