/*
 * Chooses the localized sentence shown for a failure. The overload taking an exception reduces
 * AppError and engine errors to a code, subject and detail, then hands them to the overload that
 * switches on the code; other exceptions keep their own text. The remaining functions supply the
 * texts to use when the caller has none at hand, and the fixed prefixes put before some messages.
 */
#include "core/errors/failure_text.h"

#include "core/errors/exception_text.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"

#include "bridge_generated/api_error.h"

namespace quorvanth {

QString failureText(const AppLocalizations& texts, ErrorCode kind, const QString& subject,
                    const QString& detail)
{
    // With a subject the sentence names it; without one it speaks of the
    // file or the server that the caller's context makes plain.
    const bool named = !subject.isEmpty();
    // The cases follow three patterns: a sentence chosen by whether there is a subject, one fixed
    // sentence, or one built around the detail. With subject "/a", notFound uses
    // errors_notFound("/a"); with an empty subject it uses transfers_error_notFound().
    switch (kind) {
    case ErrorCode::notFound:
        return named ? texts.errors_notFound(subject) : texts.transfers_error_notFound();
    case ErrorCode::permissionDenied:
        return named ? texts.errors_permissionDenied(subject) : texts.transfers_error_permissionDenied();
    case ErrorCode::alreadyExists:
        return texts.errors_alreadyExists(subject);
    case ErrorCode::authFailed:
        return named ? texts.errors_authFailed(subject) : texts.transfers_error_authFailed();
    case ErrorCode::connectionFailed:
        return named ? texts.errors_connectionFailed(subject) : texts.transfers_error_connectionLost();
    case ErrorCode::timeout:
        return named ? texts.errors_timeout(subject) : texts.transfers_error_timeout();
    // The four host key and certificate codes share one sentence, so the user's text does not tell
    // them apart.
    case ErrorCode::hostKeyUnknown:
    case ErrorCode::hostKeyMismatch:
    case ErrorCode::certUntrusted:
    case ErrorCode::certMismatch:
        return named ? texts.errors_untrusted(subject) : texts.transfers_error_untrusted();
    case ErrorCode::notSupported:
        return texts.errors_notSupported();
    case ErrorCode::toolMissing:
        return texts.errors_toolMissing();
    case ErrorCode::diskFull:
        return named ? texts.errors_diskFull() : texts.transfers_error_diskFull();
    case ErrorCode::cancelled:
        return texts.errors_cancelled();
    // The subject only selects the wording here; what is passed on is the detail.
    case ErrorCode::localIoError:
        return named ? texts.errors_localFile(detail) : texts.transfers_error_localFile(detail);
    case ErrorCode::truncated:
        // Without a subject it is a transfer whose source changed under it.
        return named ? texts.errors_server(detail) : texts.transfers_error_sourceChanged();
    case ErrorCode::remoteError:
    case ErrorCode::invalidArgument:
    case ErrorCode::protocolError:
    case ErrorCode::outputTooLarge:
        return texts.errors_server(detail);
    case ErrorCode::serverMissing:
        return texts.transfers_error_serverMissing();
    case ErrorCode::notConnected:
        // Raised as a plain state error, whose fixed form this is.
        return exceptionForm(texts.errors_notConnected());
    case ErrorCode::keyFileMissing:
        return texts.errors_keyFileMissing();
    case ErrorCode::transferFailed:
    case ErrorCode::credentialsUnavailable:
        return texts.transfers_error_other(detail);
    case ErrorCode::syncRunning:
        return texts.settings_sync_errorInProgress();
    case ErrorCode::notSignedIn:
        return texts.settings_sync_errorNotLoggedIn();
    case ErrorCode::vaultLocked:
        return texts.settings_sync_errorVaultLocked();
    case ErrorCode::offline:
        return texts.settings_sync_errorOffline();
    // The detail is shown unchanged when there is one, so it has to be readable by itself.
    case ErrorCode::syncFailed:
        return detail.isEmpty() ? texts.settings_sync_failed() : detail;
    // An unknown failure has no sentence, so its detail is returned as it is, which may be empty.
    case ErrorCode::unknown:
        break;
    }
    return detail;
}

QString failureText(const AppLocalizations& texts, std::exception_ptr error)
{
    // Rethrowing a null exception pointer is undefined, so no error gives an empty text.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return failureText(texts, e.code(), e.subject(), e.serverText());
    } catch (const bridge::ApiError&) {
        // Converted without a subject, so the codes that have two wordings use the unnamed one: a
        // NOT_FOUND from the engine reads as transfers_error_notFound().
        const AppError e = AppError::from(std::current_exception());
        return failureText(texts, e.code(), e.subject(), e.serverText());
    } catch (...) {
        // A std::system_error also ends here and keeps its own text; it is not passed through
        // AppError::from, so it gets no localIoError sentence.
        return exceptionText(std::current_exception());
    }
}

// Falls back to English while no localization is installed, so failures raised that early still
// get a text.
const AppLocalizations& interfaceTexts()
{
    if (const AppLocalizations* installed = AppLocalizations::current())
        return *installed;
    return lookupAppLocalizations(QStringLiteral("en"));
}

// The sentence is fixed in the interface language of this moment and already carries the
// "Exception: " prefix, so callers must not add it again. With no engine name and no subject,
// what() is exactly this sentence. failureText ignores the stored copy for notConnected and builds
// the sentence anew from the texts it is given.
AppError notConnectedFailure()
{
    return AppError(ErrorCode::notConnected, {},
                    failureText(interfaceTexts(), ErrorCode::notConnected, {}, {}));
}

QString exceptionForm(const QString& text)
{
    // Fixed form; must stay as it is.
    return QStringLiteral("Exception: ") + text;
}

// The prefix is not localized, whatever the language of the text after it.
QString consoleErrorLine(const QString& text)
{
    // Fixed form; must stay as it is.
    return QStringLiteral("Error: ") + text;
}

} // namespace quorvanth
