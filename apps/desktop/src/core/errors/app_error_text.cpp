#include "core/errors/app_error_text.h"

#include "core/errors/app_error.h"
#include "l10n/app_localizations.h"

namespace quorvanth {

QString appErrorText(const AppLocalizations& texts, const AppError& error)
{
    const QString& subject = error.subject();
    switch (error.code()) {
    case ErrorCode::notFound:
        return texts.errors_notFound(subject);
    case ErrorCode::permissionDenied:
        return texts.errors_permissionDenied(subject);
    case ErrorCode::alreadyExists:
        return texts.errors_alreadyExists(subject);
    case ErrorCode::authFailed:
        return texts.errors_authFailed(subject);
    case ErrorCode::connectionFailed:
        return texts.errors_connectionFailed(subject);
    case ErrorCode::timeout:
        return texts.errors_timeout(subject);
    case ErrorCode::hostKeyUnknown:
    case ErrorCode::hostKeyMismatch:
    case ErrorCode::certUntrusted:
    case ErrorCode::certMismatch:
        return texts.errors_untrusted(subject);
    case ErrorCode::notSupported:
        return texts.errors_notSupported();
    case ErrorCode::toolMissing:
        return texts.errors_toolMissing();
    case ErrorCode::diskFull:
        return texts.errors_diskFull();
    case ErrorCode::cancelled:
        return texts.errors_cancelled();
    case ErrorCode::localIoError:
        return texts.errors_localFile(error.serverText());
    case ErrorCode::remoteError:
    case ErrorCode::invalidArgument:
    case ErrorCode::protocolError:
    case ErrorCode::outputTooLarge:
    case ErrorCode::truncated:
        return texts.errors_server(error.serverText());
    case ErrorCode::unknown:
        break;
    }
    return error.serverText();
}

} // namespace quorvanth
