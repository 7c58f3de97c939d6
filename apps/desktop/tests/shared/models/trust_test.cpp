/*
 * Checks how a failed connection becomes a question about a host key or certificate, and how the
 * answer decides whether the action runs again. The first test builds challenges from an error
 * code and JSON details, the second takes them out of exceptions, and the third sends scripted
 * attempts through runWithTrustPrompt. That last one counts runs and prompts, since a repeated
 * question or a needless retry would not show in the result alone.
 */
#include "shared/models/trust_challenge.h"
#include "shared/services/trust_gate.h"

#include "bridge_generated/api_error.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::runTask;

TEST(TrustChallenge, FromPartsTable)
{
    // The members come without their braces, so that a row can append further ones before it
    // closes the object.
    const QString host = QStringLiteral(R"("host":"Example.org","port":22,"fingerprint":"SHA256:new")");
    struct Case
    {
        const char* what;
        std::optional<QString> code;
        std::optional<QString> details;
        std::optional<TrustChallengeKind> kind; // none: no challenge
    };
    // The code must match exactly, letter case included, and the details must be an object with a
    // host, a numeric port in range and a fingerprint. 70000 fails because ports end at 65535. The
    // expected fingerprint may be missing, even for a changed key.
    const std::vector<Case> cases{
        {"unknown host key", "HOST_KEY_UNKNOWN", "{" + host + "}", TrustChallengeKind::unknownHostKey},
        {"changed host key without expected", "HOST_KEY_MISMATCH", "{" + host + "}",
         TrustChallengeKind::changedHostKey},
        {"untrusted certificate", "CERT_UNTRUSTED", "{" + host + R"(,"subject":"CN=x"})",
         TrustChallengeKind::untrustedCertificate},
        {"changed certificate", "CERT_MISMATCH", "{" + host + R"(,"expected":"SHA256:old"})",
         TrustChallengeKind::changedCertificate},
        {"code in lower case", "host_key_unknown", "{" + host + "}", std::nullopt},
        {"no code", std::nullopt, "{" + host + "}", std::nullopt},
        {"another code", "AUTH_FAILED", "{" + host + "}", std::nullopt},
        {"no details", "HOST_KEY_UNKNOWN", std::nullopt, std::nullopt},
        {"empty details", "HOST_KEY_UNKNOWN", "", std::nullopt},
        {"details not JSON", "HOST_KEY_UNKNOWN", "{host", std::nullopt},
        {"details an array", "HOST_KEY_UNKNOWN", "[1]", std::nullopt},
        {"port as text", "HOST_KEY_UNKNOWN", R"({"host":"h","port":"22","fingerprint":"f"})", std::nullopt},
        {"port out of range", "HOST_KEY_UNKNOWN", R"({"host":"h","port":70000,"fingerprint":"f"})",
         std::nullopt},
        {"no fingerprint", "HOST_KEY_UNKNOWN", R"({"host":"h","port":22})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto challenge = TrustChallenge::fromParts(c.code, c.details);
        // An assertion that stops the test, so that kind is known to be set where it is read
        // below.
        ASSERT_EQ(challenge.has_value(), c.kind.has_value());
        if (challenge) {
            EXPECT_EQ(challenge->kind, *c.kind);
            EXPECT_EQ(challenge->host, QStringLiteral("Example.org"));
            EXPECT_EQ(challenge->port, 22);
        }
    }

    // A certificate is labelled by its subject. Optional fields are read leniently: the number
    // given as issuer is dropped and the challenge still stands, whereas a port of the wrong type
    // rejects it.
    const auto cert = TrustChallenge::fromParts(
        QStringLiteral("CERT_UNTRUSTED"), "{" + host + R"(,"subject":"CN=x","keyType":null,"issuer":5})");
    EXPECT_EQ(cert->label(), QStringLiteral("CN=x"));
    EXPECT_EQ(cert->trustKind(), TrustKind::certificate);
    EXPECT_FALSE(cert->keyType);
    EXPECT_FALSE(cert->issuer); // neither a text nor null: absent
}

TEST(TrustChallenge, TryParseReadsOnlyChallengeCarriers)
{
    const QString details = QStringLiteral(R"({"host":"h","port":22,"fingerprint":"f","keyType":"ssh-rsa"})");
    const auto challenge = *TrustChallenge::fromParts(QStringLiteral("HOST_KEY_UNKNOWN"), details);
    EXPECT_EQ(TrustChallenge::tryParse(std::make_exception_ptr(TrustChallengeException(challenge, "m"))),
              challenge);
    EXPECT_EQ(
        TrustChallenge::tryParse(std::make_exception_ptr(bridge::ApiError("HOST_KEY_UNKNOWN", "m", details))),
        challenge);
    // The details are the same as above, so it is the code that makes the difference.
    EXPECT_FALSE(TrustChallenge::tryParse(std::make_exception_ptr(bridge::ApiError("IO", "m", details))));
    // A code that merely appears in the message of another exception type does not count, and a
    // null exception pointer gives no challenge.
    EXPECT_FALSE(TrustChallenge::tryParse(std::make_exception_ptr(std::runtime_error("HOST_KEY_UNKNOWN"))));
    EXPECT_FALSE(TrustChallenge::tryParse({}));
}

TEST(TrustGate, Table)
{
    const QString details = QStringLiteral(R"({"host":"h","port":22,"fingerprint":"f"})");
    const auto challengeError = [&] { return bridge::ApiError("HOST_KEY_UNKNOWN", "first", details); };
    enum class Outcome
    {
        value,
        firstError,
        secondError
    };
    struct Case
    {
        const char* what;
        QList<std::function<int()>> attempts; // each either returns or throws
        std::optional<bool> promptAnswer;     // none: the prompt must not be shown
        bool viewClosed;
        Outcome outcome;
        int expectedRuns;
    };
    const std::vector<Case> cases{
        {"success needs no prompt", {[] { return 7; }}, std::nullopt, false, Outcome::value, 1},
        {"a plain error passes unchanged",
         {[]() -> int { throw std::runtime_error("first"); }},
         std::nullopt,
         false,
         Outcome::firstError,
         1},
        {"accepted, then success",
         {[&]() -> int { throw challengeError(); }, [] { return 7; }},
         true,
         false,
         Outcome::value,
         2},
        {"refused", {[&]() -> int { throw challengeError(); }}, false, false, Outcome::firstError, 1},
        {"accepted, then the same challenge again: no second prompt",
         {[&]() -> int { throw challengeError(); },
          [&]() -> int { throw bridge::ApiError("HOST_KEY_UNKNOWN", "second", details); }},
         true,
         false,
         Outcome::secondError,
         2},
        {"view closed before the failure",
         {[&]() -> int { throw challengeError(); }},
         std::nullopt,
         true,
         Outcome::firstError,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto view = std::make_unique<QObject>();
        // The pointer turns null when the view is destroyed, which is how the code under test can
        // tell that there is nothing left to show a prompt on.
        QPointer<QObject> viewPointer(view.get());
        if (c.viewClosed)
            view.reset();
        int runs = 0;
        int prompts = 0;
        // Checks inside the coroutine must be of the EXPECT kind, because ASSERT contains a plain
        // return, which a coroutine may not have. The fallback to false is reached only when a
        // prompt was not wanted, and the count of prompts then fails the case.
        TrustPrompt prompt = [&](TrustChallenge challenge) -> QCoro::Task<bool> {
            ++prompts;
            EXPECT_EQ(challenge.fingerprint, QStringLiteral("f"));
            co_return c.promptAnswer.value_or(false);
        };
        std::function<QCoro::Task<int>()> action = [&]() -> QCoro::Task<int> {
            // The counter moves on before the attempt is called, so a run that throws is counted
            // too. The first run takes attempt 0 and a retry takes attempt 1.
            co_return c.attempts.at(runs++)();
        };
        try {
            const int value = runTask(runWithTrustPrompt<int>(viewPointer, prompt, action));
            EXPECT_EQ(c.outcome, Outcome::value);
            EXPECT_EQ(value, 7);
        } catch (const std::exception& e) {
            // The message must begin with the word of the attempt that threw, which tells the
            // first error from the second.
            EXPECT_EQ(std::string(e.what()).find(c.outcome == Outcome::secondError ? "second" : "first"), 0u)
                << e.what();
            // Needed because a case that expects a value would pass the text check above if the
            // first error came out.
            EXPECT_NE(c.outcome, Outcome::value);
        }
        EXPECT_EQ(runs, c.expectedRuns);
        // Tests whether an answer is given, not what it is: a refusal also means that one prompt
        // was shown.
        EXPECT_EQ(prompts, c.promptAnswer ? 1 : 0);
    }
}
