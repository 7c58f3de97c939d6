#pragma once

#include "core/errors/app_error.h"
#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvanth {

// Why a sync run was refused before it started.
enum class SyncErrorCode
{
    alreadyRunning,
    notLoggedIn,
    vaultLocked,
    offline,
};

// The outcome of one server-list sync run.
struct SyncResult
{
    bool success = false;
    std::optional<QString> error;
    std::optional<SyncErrorCode> errorCode;
    std::optional<Timestamp> syncedAt;
    bool isOffline = false;
    // The account service refused the device's sign-in (401) and it could
    // not be renewed: the session is over.
    bool sessionEnded = false;

    bool operator==(const SyncResult&) const = default;
};

// The failure a sync run reports, by the app's kinds of failure with the
// service's own text; none when the run succeeded.
std::optional<AppError> syncFailureOf(const SyncResult& result);

} // namespace quorvanth
