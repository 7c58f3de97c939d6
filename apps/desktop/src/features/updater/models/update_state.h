#pragma once

#include "features/updater/models/update_info.h"

#include <QString>

#include <optional>

namespace quorvanth {

enum class UpdateStatus
{
    idle,
    checking,
    available,
    downloading,
    readyToInstall,
    installing,
    error,
    upToDate
};

QString toString(UpdateStatus status);

struct UpdateState
{
    UpdateStatus status = UpdateStatus::idle;
    // Kept through later states until another offer replaces it.
    std::optional<UpdateInfo> updateInfo;
    std::optional<UpdateProgress> progress;
    std::optional<QString> error;
    // The failure was the install the user finishes by hand (told by the
    // failure's type, never by its text).
    bool manualInstall = false;

    // The fields not given keep their values, except `error` and
    // `manualInstall`, which a copy without them clears.
    UpdateState withStatus(UpdateStatus next, std::optional<QString> nextError = std::nullopt,
                           bool nextManualInstall = false) const
    {
        UpdateState copy = *this;
        copy.status = next;
        copy.error = std::move(nextError);
        copy.manualInstall = nextManualInstall;
        return copy;
    }
    bool isManualInstall() const { return status == UpdateStatus::error && manualInstall; }
    bool operator==(const UpdateState&) const = default;
};

// What a check asked for by the user came to.
enum class UpdateCheckStatus
{
    updateAvailable,
    upToDate,
    failed
};

struct UpdateCheckResult
{
    UpdateCheckStatus outcome = UpdateCheckStatus::upToDate;
    std::optional<UpdateInfo> updateInfo;
    // The failure's text when the check failed.
    QString error;
};

} // namespace quorvanth
