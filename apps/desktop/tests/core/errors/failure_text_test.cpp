/*
 * Checks the sentence a user reads for a failure, built from the error's kind, its subject and its
 * detail in a given language. One form takes those parts directly, and another takes a caught
 * exception and finds the parts itself. The expected English is written out in full, so a changed
 * translation string shows up here as well.
 */
#include "core/errors/failure_text.h"

#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"

#include "bridge_generated/api_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;

// The kind chooses the sentence and an empty subject chooses its general form: authFailed with
// "h1" names h1, and without a subject it speaks of the server.
TEST(FailureText, OneSentencePerKindNamingItsSubjectOrSpeakingOfTheFileOrServer)
{
    const AppLocalizations& en = lookupAppLocalizations(QStringLiteral("en"));
    const struct
    {
        const char* name;
        ErrorCode kind;
        const char* subject;
        // Some kinds drop the detail, as authFailed does; others append it, as remoteError does
        // with "Failure"; and some show it alone, as unknown does with "boom". A failed sync shows
        // its detail and falls back to "Sync failed" when that is empty.
        const char* detail;
        const char* expected;
    } cases[] = {
        {"refused login at a host", ErrorCode::authFailed, "h1", "Authentication failed",
         "h1 refused the user name or password."},
        {"refused login, no subject", ErrorCode::authFailed, "", "Authentication failed",
         "The server refused the user name or password."},
        {"missing file", ErrorCode::notFound, "/a", "No such file", "“/a” does not exist on the server."},
        {"missing file, no subject", ErrorCode::notFound, "", "No such file", "The file no longer exists."},
        {"changed source of a transfer", ErrorCode::truncated, "", "40 of 100 bytes",
         "The file changed on the server during the transfer. Retry to transfer it as it is now."},
        {"a server's own failure", ErrorCode::remoteError, "/a", "Failure", "The server answered: Failure"},
        {"a transfer's other failure", ErrorCode::transferFailed, "", "Failure",
         "The transfer failed: Failure"},
        {"key login without a key file", ErrorCode::keyFileMissing, "h1", "",
         "Private key authentication is configured but no private key file is set. Edit the server and "
         "select a key file."},
        {"not connected keeps its fixed form", ErrorCode::notConnected, "", "",
         "Exception: Server not connected"},
        {"sync refused", ErrorCode::syncRunning, "", "Sync already in progress", "A sync is already running"},
        {"failed sync with a reason", ErrorCode::syncFailed, "", "service unreachable",
         "service unreachable"},
        {"failed sync without one", ErrorCode::syncFailed, "", "", "Sync failed"},
        {"anything else by its own text", ErrorCode::unknown, "/a", "boom", "boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts hold curly quotes, so the narrow strings are read as UTF-8.
        EXPECT_EQ(failureText(en, c.kind, QString::fromUtf8(c.subject), QString::fromUtf8(c.detail)),
                  QString::fromUtf8(c.expected));
    }
}

TEST(FailureText, SpeaksTheInterfaceLanguageNotTheEngines)
{
    const AppLocalizations& fr = lookupAppLocalizations(QStringLiteral("fr"));
    const QString text =
        failureText(fr, ErrorCode::authFailed, QStringLiteral("h1"), QStringLiteral("Authentication failed"));
    EXPECT_EQ(text, fr.errors_authFailed(QStringLiteral("h1")));
    // The engine's English detail must not leak into the French sentence.
    EXPECT_FALSE(text.contains(QStringLiteral("Authentication failed")));
    // Only the part after the prefix is translated; "Exception: " stays the same in French.
    EXPECT_EQ(failureText(fr, ErrorCode::notConnected, {}, {}),
              QStringLiteral("Exception: ") + fr.errors_notConnected());
}

// An AppError goes by its code, so its own text "x" is not shown. An ApiError carries its code as
// a string: CONNECTION_FAILED is recognized and gets its sentence, while NEW_CODE is not and falls
// back to its message "odd". Other standard exceptions give their what(), and a null pointer gives
// an empty string.
TEST(FailureText, ACaughtFailureByItsKindOrElseByItsOwnText)
{
    const AppLocalizations& en = lookupAppLocalizations(QStringLiteral("en"));
    const struct
    {
        const char* name;
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        {"app failure", std::make_exception_ptr(AppError(ErrorCode::notConnected, {}, QStringLiteral("x"))),
         QStringLiteral("Exception: Server not connected")},
        {"engine failure by its code",
         std::make_exception_ptr(
             bridge::ApiError(QStringLiteral("CONNECTION_FAILED"), QStringLiteral("reset"))),
         QStringLiteral("The connection to the server was lost.")},
        {"engine failure without a known code",
         std::make_exception_ptr(bridge::ApiError(QStringLiteral("NEW_CODE"), QStringLiteral("odd"))),
         QStringLiteral("odd")},
        {"anything else", std::make_exception_ptr(std::runtime_error("Process api not found")),
         QStringLiteral("Process api not found")},
        {"none", nullptr, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureText(en, c.error), c.expected);
    }
}
