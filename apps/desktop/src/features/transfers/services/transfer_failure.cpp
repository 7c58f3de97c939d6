#include "features/transfers/services/transfer_failure.h"

#include "core/errors/failure_text.h"
#include "shared/models/trust_challenge.h"

namespace quorvanth {

namespace {

// The codes a transfer has a sentence of its own for keep it; the rest read
// as a failed transfer with the server's text.
ErrorCode transferKindOf(ErrorCode code)
{
    switch (code) {
    case ErrorCode::connectionFailed:
    case ErrorCode::timeout:
    case ErrorCode::diskFull:
    case ErrorCode::permissionDenied:
    case ErrorCode::notFound:
    case ErrorCode::truncated:
    case ErrorCode::authFailed:
    case ErrorCode::localIoError:
    case ErrorCode::hostKeyUnknown:
    case ErrorCode::hostKeyMismatch:
    case ErrorCode::certUntrusted:
    case ErrorCode::certMismatch:
        return code;
    default:
        return ErrorCode::transferFailed;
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
        f.kind = ErrorCode::hostKeyUnknown;
        f.detail = e.message();
        return f;
    } catch (const CredentialsUnavailable& e) {
        f.kind = ErrorCode::credentialsUnavailable;
        f.detail = QString::fromUtf8(e.what());
        return f;
    } catch (...) {
    }
    // Everything else by the one reading of failures the app shares.
    const AppError failure = AppError::from(error);
    f.kind = transferKindOf(failure.code());
    f.code = failure.engineName();
    f.detail = failure.serverText();
    if (const auto bytes = failure.transferred())
        f.transferred = qint64(*bytes);
    return f;
}

TransferFailure serverMissingFailure(const QString& serverId)
{
    TransferFailure f;
    f.kind = ErrorCode::serverMissing;
    f.detail = QStringLiteral("Server not found: ") + serverId;
    return f;
}

QString transferFailureText(const AppLocalizations& texts, const TransferFailure& failure)
{
    // A transfer's failure names no subject: the row shows which file it is.
    return failureText(texts, failure.kind, {}, failure.detail);
}

} // namespace quorvanth
