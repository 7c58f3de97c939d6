#include "features/updater/models/update_state.h"

#include "features/updater/services/update_error.h"

namespace quorvanth {

QString toString(UpdateStatus status)
{
    static const char* const names[] = {"idle",           "checking",   "available", "downloading",
                                        "readyToInstall", "installing", "error",     "upToDate"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

bool UpdateState::isManualInstall() const
{
    return status == UpdateStatus::error && error == QLatin1String(ManualInstallRequired::kText);
}

} // namespace quorvanth
