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

    // The fields not given keep their values, except `error`, which a copy
    // without one clears.
    UpdateState withStatus(UpdateStatus next, std::optional<QString> nextError = std::nullopt) const
    {
        UpdateState copy = *this;
        copy.status = next;
        copy.error = std::move(nextError);
        return copy;
    }
    bool isManualInstall() const;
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
