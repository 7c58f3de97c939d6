// The service's own back-off on guessing: per account, doubling waits after a
// few free failures, told to the client as 429 with Retry-After. Time is the
// fixture's hand-driven clock.
#include "support/service_fixture.h"

#include "crypto.h"
#include "rate_limiter.h"

#include <algorithm>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace quorvanth::account::test {
namespace {

class RateLimitTest : public ServiceFixture
{
protected:
    Reply signIn(const std::string& email, const std::string& password)
    {
        return post("/api/auth/login-e2ee", loginBody(email, password));
    }

    void failFreeAttempts(const std::string& email)
    {
        for (int i = 0; i < config.signInBackoff.freeAttempts; ++i)
            ASSERT_EQ(signIn(email, "wrong").status, 401);
    }
};

void expectBackOff(const Reply& reply, int seconds)
{
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.header("Retry-After"), std::to_string(seconds));
    EXPECT_EQ(reply.body.at("retry_after"), seconds);
    EXPECT_EQ(reply.body.at("error"),
              "Too many attempts. Please wait " + std::to_string(seconds) + " seconds.");
}

TEST_F(RateLimitTest, WrongPasswordsBackOffAndASuccessForgives)
{
    registerAccount("ada@example.com", "right");
    failFreeAttempts("ada@example.com");
    // Even the right password waits: the back-off is not an oracle.
    expectBackOff(signIn("ada@example.com", "right"), 2);
    clock.advanceSeconds(1.5);
    expectBackOff(signIn("ada@example.com", "right"), 1);
    clock.advanceSeconds(0.5);
    EXPECT_EQ(signIn("ada@example.com", "wrong").status, 401);
    expectBackOff(signIn("ada@example.com", "right"), 4);
    clock.advanceSeconds(4);
    EXPECT_EQ(signIn("ada@example.com", "right").status, 200);
    EXPECT_EQ(signIn("ada@example.com", "wrong").status, 401);
}

TEST_F(RateLimitTest, WaitsDoubleUpToFiveMinutes)
{
    registerAccount("ada@example.com", "right");
    failFreeAttempts("ada@example.com");
    for (const int expected : {2, 4, 8, 16, 32, 64, 128, 256, 300, 300}) {
        SCOPED_TRACE(expected);
        expectBackOff(signIn("ada@example.com", "wrong"), expected);
        clock.advanceSeconds(expected);
        EXPECT_EQ(signIn("ada@example.com", "wrong").status, 401);
    }
    // An hour without failures starts over with the free attempts.
    clock.advanceSeconds(3601);
    failFreeAttempts("ada@example.com");
    expectBackOff(signIn("ada@example.com", "right"), 2);
}

TEST_F(RateLimitTest, OnlyTheGuessedAddressWaitsAndUnknownAddressesWaitAlike)
{
    registerAccount("ada@example.com", "right");
    registerAccount("bob@example.com", "right");
    for (const std::string email : {"ada@example.com", "nobody@example.com"}) {
        SCOPED_TRACE(email);
        failFreeAttempts(email);
        expectBackOff(signIn(email, "right"), 2);
    }
    EXPECT_EQ(signIn("bob@example.com", "right").status, 200);
}

TEST_F(RateLimitTest, RecoveryKeyGuessesAndDeletionConfirmationsBackOff)
{
    const TestAccount account = registerAccount("ada@example.com", "right");
    for (int i = 0; i < config.signInBackoff.freeAttempts; ++i) {
        EXPECT_EQ(
            post("/api/auth/get-recovery-vault-key",
                 Json{{"email", "ada@example.com"}, {"recovery_key_hash", base64Encode(sha256("guess"))}})
                .status,
            401);
        EXPECT_EQ(
            post("/api/profile/delete", Json{{"password", authHashFor("guess")}}, account.accessToken).status,
            403);
    }
    expectBackOff(
        post("/api/auth/get-recovery-vault-key",
             Json{{"email", "ada@example.com"}, {"recovery_key_hash", base64Encode(sha256("guess"))}}),
        2);
    expectBackOff(post("/api/profile/delete", Json{{"password", account.authHash}}, account.accessToken), 2);
    // Sign-in has its own count.
    EXPECT_EQ(signIn("ada@example.com", "right").status, 200);
}

TEST_F(RateLimitTest, ResetMailsPerAddressAreLimited)
{
    registerAccount("ada@example.com");
    for (int i = 0; i < config.resetMailBackoff.freeAttempts; ++i)
        EXPECT_EQ(post("/api/email/forgot-password", Json{{"email", "ada@example.com"}}).status, 200);
    expectBackOff(post("/api/email/forgot-password", Json{{"email", "ada@example.com"}}), 60);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config.dataDir / "outbox"),
                            std::filesystem::directory_iterator{}),
              config.resetMailBackoff.freeAttempts);
}

// Each attempt counts before its password is checked, so a burst of
// parallel guesses cannot all pass the check while none has been counted.
TEST_F(RateLimitTest, ParallelWrongSignInsLetOnlyTheFreeAttemptsThrough)
{
    config.connections.maxConnections = 64;
    // The service's own Argon2 cost: the longer a check takes, the wider the
    // gap a count made only after it would leave.
    config.argon2 = Argon2Params{};
    registerAccount("ada@example.com", "right");
    constexpr int kGuesses = 60;
    std::vector<int> statuses(kGuesses);
    std::latch ready(kGuesses);
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.emplace_back([&, i] {
            auto client = newClient();
            const std::string body = loginBody("ada@example.com", "guess " + std::to_string(i)).dump();
            ready.arrive_and_wait();
            const auto result = client->Post("/api/auth/login-e2ee", body, "application/json");
            statuses[i] = result ? result->status : -1;
        });
    }
    for (std::thread& guesser : guessers)
        guesser.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), config.signInBackoff.freeAttempts);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429),
              kGuesses - config.signInBackoff.freeAttempts);
}

// The back-off counts per account and client address: a stranger guessing
// from one address holds back that address only, so the owner elsewhere
// signs in and changes the password meanwhile. Together, many addresses can
// still spend the account's own, larger budget.
TEST_F(RateLimitTest, AStrangerGuessingFromOneAddressLocksOutOnlyThatAddress)
{
    const TestAccount owner = registerAccount("ada@example.com", "right");
    const std::string stranger = "127.0.0.2";
    const auto strangerSignIn = [&](const std::string& password) {
        return sendFrom(stranger, "POST", "/api/auth/login-e2ee", loginBody("ada@example.com", password));
    };
    struct Step
    {
        std::string what;
        std::function<Reply()> attempt;
        int status;
    };
    const std::vector<Step> steps = {
        {"the stranger, wrong", [&] { return strangerSignIn("wrong"); }, 401},
        {"the stranger, right, while it waits", [&] { return strangerSignIn("right"); }, 429},
        {"the owner, right", [&] { return signIn("ada@example.com", "right"); }, 200},
        {"the owner's password change",
         [&] {
             return post("/api/auth/update-e2ee-keys",
                         Json{{"new_auth_hash", authHashFor("right")},
                              {"new_encrypted_symmetric_key", "same key, new wrapping"},
                              {"currentAuthHash", authHashFor("right")}},
                         login("ada@example.com", "right").accessToken);
         },
         200},
        {"the owner from another address, right",
         [&] {
             return sendFrom("127.0.0.3", "POST", "/api/auth/login-e2ee",
                             loginBody("ada@example.com", "right"));
         },
         200},
    };
    // The stranger keeps guessing whenever its back-off lets it, 17 times
    // over half an hour; after each guess past the free ones the table runs.
    int guesses = 0;
    while (guesses < 17) {
        const Reply guess = strangerSignIn("wrong");
        if (guess.status == 429) {
            clock.advanceSeconds(std::stod(guess.header("Retry-After")));
            continue;
        }
        ASSERT_EQ(guess.status, 401);
        if (++guesses <= config.signInBackoff.freeAttempts)
            continue;
        for (const Step& step : steps) {
            if (step.status == 401)
                continue;
            SCOPED_TRACE("after " + std::to_string(guesses) + " guesses: " + step.what);
            const Reply reply = step.attempt();
            EXPECT_EQ(reply.status, step.status) << reply.raw;
        }
    }
    EXPECT_LT(clock.nowMicros() - (1'800'000'000LL * kMicrosPerSecond), 3600LL * kMicrosPerSecond);
    (void)owner;
}

TEST_F(RateLimitTest, ManyAddressesTogetherSpendTheAccountsBudget)
{
    config.accountSignInBudget.capacity = 20;
    config.accountSignInBudget.refillPerHour = 60;
    registerAccount("ada@example.com", "right");
    int refused = 0;
    for (int host = 2; host <= 9; ++host) {
        const std::string from = "127.0.0." + std::to_string(host);
        for (int i = 0; i < config.signInBackoff.freeAttempts; ++i) {
            const int status =
                sendFrom(from, "POST", "/api/auth/login-e2ee", loginBody("ada@example.com", "wrong")).status;
            EXPECT_TRUE(status == 401 || status == 429) << status;
            refused += status == 429;
        }
    }
    EXPECT_EQ(refused, 8 * config.signInBackoff.freeAttempts - 20);
    // Now the owner waits too, until the budget has refilled by one attempt.
    expectBackOff(signIn("ada@example.com", "right"), 60);
    clock.advanceSeconds(60);
    EXPECT_EQ(signIn("ada@example.com", "right").status, 200);
    // A success gives the account its whole budget back.
    EXPECT_EQ(
        sendFrom("127.0.0.10", "POST", "/api/auth/login-e2ee", loginBody("ada@example.com", "wrong")).status,
        401);
}

// Sign-ups, sign-ins and bodies sent without an access token, each counted
// per client address and refused with 429 before the body is read; another
// address, and a signed-in client's own requests, go on.
TEST_F(RateLimitTest, RequestsPerAddressAreLimitedByKind)
{
    struct Kind
    {
        const char* name;
        BudgetPolicy ServiceConfig::*policy;
        std::function<Json(int)> body;
        const char* path;
    };
    const std::vector<Kind> kinds = {
        {"sign-up", &ServiceConfig::signUpsPerAddress,
         [this](int i) { return registerBody("new" + std::to_string(i) + "@example.com", "pw"); },
         "/api/auth/register-e2ee"},
        // A different account each time: the per-account back-off stays out of it.
        {"sign-in", &ServiceConfig::signInsPerAddress,
         [this](int i) { return loginBody("nobody" + std::to_string(i) + "@example.com", "pw"); },
         "/api/auth/login-e2ee"},
        {"body without a token", &ServiceConfig::unauthenticatedBodiesPerAddress,
         [](int) {
             return Json{{"refresh_token", "not-a-token"}};
         },
         "/api/auth/refresh"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ServiceFixture::TearDown();
        config = ServiceConfig{};
        ServiceFixture::SetUp();
        config.dataDir = dataDir.path() / kind.name;
        (config.*kind.policy) = BudgetPolicy{3, 60};
        start();
        const TestAccount owner = registerAccount("owner@example.com");
        int sent = 0;
        for (; sent < 3; ++sent)
            EXPECT_NE(sendFrom("127.0.0.2", "POST", kind.path, kind.body(sent)).status, 429);
        const Reply refused = sendFrom("127.0.0.2", "POST", kind.path, kind.body(sent++));
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.header("Retry-After"), "60");
        EXPECT_EQ(refused.body.value("error", ""), "Too many requests. Please wait 60 seconds.");
        EXPECT_NE(sendFrom("127.0.0.3", "POST", kind.path, kind.body(sent++)).status, 429);
        // A signed-in client's push from the same address is its own business.
        const Reply push = sendFrom("127.0.0.2", "POST", "/api/sync/servers",
                                    Json{{"servers", Json::array()}}, owner.accessToken);
        EXPECT_EQ(push.status, 200) << push.raw;
        clock.advanceSeconds(60);
        EXPECT_NE(sendFrom("127.0.0.2", "POST", kind.path, kind.body(sent++)).status, 429);
        EXPECT_EQ(sendFrom("127.0.0.2", "POST", kind.path, kind.body(sent++)).status, 429);
    }
}

TEST(RateLimiterTable, AFloodOfKeysStaysBoundedAndKeepsTheRecentOnes)
{
    ManualClock clock{1'800'000'000LL * kMicrosPerSecond};
    BackoffPolicy policy;
    policy.freeAttempts = 0;
    policy.maxKeys = 100;
    RateLimiter limiter(clock, policy);
    for (int i = 0; i < 1000; ++i) {
        limiter.recordFailure("flood-" + std::to_string(i));
        clock.advanceSeconds(0.001);
    }
    EXPECT_LE(limiter.size(), policy.maxKeys);
    EXPECT_TRUE(limiter.remainingWait("flood-999"));
    EXPECT_FALSE(limiter.remainingWait("flood-0"));
}

} // namespace
} // namespace quorvanth::account::test
