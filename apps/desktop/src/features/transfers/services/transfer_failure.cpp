#include "features/transfers/services/transfer_failure.h"

#include "core/errors/app_error.h"
#include "features/servers/models/trust_challenge.h"
#include "l10n/app_localizations.h"

namespace quorvanth {

namespace {

TransferFailureKind kindOf(ErrorCode code)
{
    switch (code) {
    case ErrorCode::connectionFailed:
        return TransferFailureKind::connectionLost;
    case ErrorCode::timeout:
        return TransferFailureKind::timeout;
    case ErrorCode::diskFull:
        return TransferFailureKind::diskFull;
    case ErrorCode::permissionDenied:
        return TransferFailureKind::permissionDenied;
    case ErrorCode::notFound:
        return TransferFailureKind::notFound;
    case ErrorCode::truncated:
        return TransferFailureKind::sourceChanged;
    case ErrorCode::authFailed:
        return TransferFailureKind::authFailed;
    case ErrorCode::localIoError:
        return TransferFailureKind::localFile;
    case ErrorCode::hostKeyUnknown:
    case ErrorCode::hostKeyMismatch:
    case ErrorCode::certUntrusted:
    case ErrorCode::certMismatch:
        return TransferFailureKind::untrusted;
    default:
        return TransferFailureKind::other;
    }
}

} // namespace

QString TransferFailure::logText() const
{
    return code.isEmpty() ? detail : code + QLatin1String(": ") + detail;
}

TransferFailure classifyTransferFailure(std::exception_ptr error)
{
    TransferFailure f;
    try {
        std::rethrow_exception(error);
    } catch (const TrustChallengeException& e) {
        f.kind = TransferFailureKind::untrusted;
        f.detail = e.message();
        return f;
    } catch (const CredentialsUnavailable& e) {
        f.kind = TransferFailureKind::credentialsUnavailable;
        f.detail = QString::fromUtf8(e.what());
        return f;
    } catch (...) {
    }
    // Everything else by the one reading of failures the app shares.
    const AppError failure = AppError::from(error);
    f.kind = kindOf(failure.code());
    f.code = failure.engineName();
    f.detail = failure.serverText();
    if (const auto bytes = failure.transferred())
        f.transferred = qint64(*bytes);
    return f;
}

TransferFailure serverMissingFailure(const QString& serverId)
{
    TransferFailure f;
    f.kind = TransferFailureKind::serverMissing;
    f.detail = QStringLiteral("Server not found: ") + serverId;
    return f;
}

QString transferFailureText(const AppLocalizations& texts, const TransferFailure& failure)
{
    switch (failure.kind) {
    case TransferFailureKind::connectionLost:
        return texts.transfers_error_connectionLost();
    case TransferFailureKind::timeout:
        return texts.transfers_error_timeout();
    case TransferFailureKind::diskFull:
        return texts.transfers_error_diskFull();
    case TransferFailureKind::permissionDenied:
        return texts.transfers_error_permissionDenied();
    case TransferFailureKind::notFound:
        return texts.transfers_error_notFound();
    case TransferFailureKind::sourceChanged:
        return texts.transfers_error_sourceChanged();
    case TransferFailureKind::authFailed:
        return texts.transfers_error_authFailed();
    case TransferFailureKind::untrusted:
        return texts.transfers_error_untrusted();
    case TransferFailureKind::serverMissing:
        return texts.transfers_error_serverMissing();
    case TransferFailureKind::localFile:
        return texts.transfers_error_localFile(failure.detail);
    case TransferFailureKind::credentialsUnavailable:
    case TransferFailureKind::other:
        break;
    }
    return texts.transfers_error_other(failure.detail);
}

} // namespace quorvanth
