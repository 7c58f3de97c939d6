#include "features/transfers/services/transfer_failure.h"

#include "bridge_generated/api_error.h"
#include "features/servers/models/trust_challenge.h"
#include "l10n/app_localizations.h"

#include <cerrno>
#include <system_error>

namespace quorvanth {

namespace {

TransferFailureKind kindOfCode(const QString& code)
{
    static const std::pair<const char*, TransferFailureKind> table[] = {
        {"CONNECTION_FAILED", TransferFailureKind::connectionLost},
        {"TIMEOUT", TransferFailureKind::timeout},
        {"DISK_FULL", TransferFailureKind::diskFull},
        {"PERMISSION_DENIED", TransferFailureKind::permissionDenied},
        {"NOT_FOUND", TransferFailureKind::notFound},
        {"TRUNCATED", TransferFailureKind::sourceChanged},
        {"AUTH_FAILED", TransferFailureKind::authFailed},
        {"LOCAL_IO_ERROR", TransferFailureKind::localFile},
        {"HOST_KEY_UNKNOWN", TransferFailureKind::untrusted},
        {"HOST_KEY_MISMATCH", TransferFailureKind::untrusted},
        {"CERT_UNTRUSTED", TransferFailureKind::untrusted},
        {"CERT_MISMATCH", TransferFailureKind::untrusted},
    };
    for (const auto& [name, kind] : table) {
        if (code == QLatin1String(name))
            return kind;
    }
    return TransferFailureKind::other;
}

TransferFailureKind kindOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return TransferFailureKind::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return TransferFailureKind::permissionDenied;
    default:
        return TransferFailureKind::localFile;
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
    } catch (const bridge::ApiError& e) {
        f.code = e.code();
        f.detail = e.message().trimmed();
        f.kind = kindOfCode(e.code());
        if (const auto bytes = e.transferred())
            f.transferred = qint64(*bytes);
    } catch (const TrustChallengeException& e) {
        f.kind = TransferFailureKind::untrusted;
        f.detail = e.message();
    } catch (const CredentialsUnavailable& e) {
        f.kind = TransferFailureKind::credentialsUnavailable;
        f.detail = QString::fromUtf8(e.what());
    } catch (const std::system_error& e) {
        f.kind = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                     ? kindOfErrno(e.code().value())
                     : TransferFailureKind::localFile;
        f.detail = QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        f.detail = QString::fromUtf8(e.what());
    } catch (...) {
        f.detail = QStringLiteral("unknown error");
    }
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
