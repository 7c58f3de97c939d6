#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class AppLocalizations;

// Why an attempt failed, by the engine's code rather than by its text.
enum class TransferFailureKind {
    connectionLost,
    timeout,
    diskFull,
    permissionDenied,
    notFound,
    sourceChanged,
    authFailed,
    untrusted,
    serverMissing,
    // The saved server or its secrets could not be read just now.
    credentialsUnavailable,
    localFile,
    other,
};

struct TransferFailure
{
    TransferFailureKind kind = TransferFailureKind::other;
    // The engine's code ("" for failures of the app itself) and text: for
    // the log, and the reason shown for failures without a plain text.
    QString code;
    QString detail;
    // Bytes safely at the destination when the attempt ended, as the
    // engine reported them.
    std::optional<qint64> transferred;

    // Only what waiting can change is retried automatically.
    bool isRetryable() const
    {
        return kind == TransferFailureKind::connectionLost || kind == TransferFailureKind::timeout ||
               kind == TransferFailureKind::credentialsUnavailable;
    }
    // "CODE: text" for the log.
    QString logText() const;
};

// Reading the saved server or its password failed (not: the server is gone).
class CredentialsUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

TransferFailure classifyTransferFailure(std::exception_ptr error);
TransferFailure serverMissingFailure(const QString& serverId);

// What the user reads, in the language of `texts`; never a raw code.
QString transferFailureText(const AppLocalizations& texts, const TransferFailure& failure);

} // namespace quorvanth
