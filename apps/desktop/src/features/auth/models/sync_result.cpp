/*
 * Maps the outcome of a sync run to one of the app's errors, keeping the run's own text.
 */
#include "features/auth/models/sync_result.h"

namespace quorvanth {

std::optional<AppError> syncFailureOf(const SyncResult& result)
{
    if (result.success)
        return std::nullopt;
    // Stays in force when the run failed without a refusal code.
    ErrorCode kind = ErrorCode::syncFailed;
    if (result.errorCode) {
        // Without a default label, a compiler can point out a new code that has no mapping.
        switch (*result.errorCode) {
        case SyncErrorCode::alreadyRunning:
            kind = ErrorCode::syncRunning;
            break;
        case SyncErrorCode::notLoggedIn:
            kind = ErrorCode::notSignedIn;
            break;
        case SyncErrorCode::vaultLocked:
            kind = ErrorCode::vaultLocked;
            break;
        case SyncErrorCode::offline:
            kind = ErrorCode::offline;
            break;
        }
    }
    return AppError(kind, {}, result.error.value_or(QString()));
}

} // namespace quorvanth
