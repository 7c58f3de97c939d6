/*
 * Checks that a sync result turns into the sentence the user reads. Each case fills a SyncResult,
 * syncFailureOf() makes it a failure or nothing, and failureText() words that failure in the
 * current language.
 */
#include "features/auth/models/sync_result.h"

#include "core/errors/failure_text.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// A run that did not succeed reads by its refusal's kind; the service's own
// text is shown only for a failure without a sentence of its own.
TEST(SyncFailure, TextOfEveryOutcome)
{
    // The expected sentences are English, so the language is set before of() is asked for the
    // current one.
    AppLocalizations::setCurrent(appLocalizationsEn());
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    struct Case
    {
        bool success;
        std::optional<SyncErrorCode> code;
        std::optional<QString> error;
        std::optional<const char*> expected;
    };
    // Success wins over a left-over error text, a code wins over the service's text, and an empty
    // text counts as none, giving "Sync failed".
    const Case cases[] = {
        {true, std::nullopt, std::nullopt, std::nullopt},
        {true, std::nullopt, QStringLiteral("left over"), std::nullopt},
        {false, SyncErrorCode::alreadyRunning, QStringLiteral("ignored"), "A sync is already running"},
        {false, SyncErrorCode::notLoggedIn, std::nullopt, "Sign in first to sync your servers"},
        {false, SyncErrorCode::vaultLocked, std::nullopt, "Your vault is locked. Unlock it to sync."},
        {false, SyncErrorCode::offline, std::nullopt, "No internet connection"},
        {false, std::nullopt, QStringLiteral("Server said no"), "Server said no"},
        {false, std::nullopt, std::nullopt, "Sync failed"},
        {false, std::nullopt, QString(), "Sync failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.value_or("success"));
        SyncResult r;
        r.success = c.success;
        r.errorCode = c.code;
        r.error = c.error;
        const std::optional<AppError> failure = syncFailureOf(r);
        // Presence is compared first, so *c.expected below is read only for a case that has a
        // sentence.
        ASSERT_EQ(failure.has_value(), c.expected.has_value());
        if (!failure)
            continue;
        EXPECT_EQ(failureText(l10n, failure->code(), failure->subject(), failure->serverText()),
                  QString::fromUtf8(*c.expected));
    }
}

} // namespace
