#pragma once

#include "core/errors/app_error.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class AppLocalizations;

struct TransferFailure
{
    // Why the attempt failed: the engine's codes a transfer has a sentence
    // for, serverMissing, credentialsUnavailable (the saved server or its
    // secrets could not be read just now), or transferFailed for the rest.
    ErrorCode kind = ErrorCode::transferFailed;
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
        return kind == ErrorCode::connectionFailed || kind == ErrorCode::timeout ||
               kind == ErrorCode::credentialsUnavailable;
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
