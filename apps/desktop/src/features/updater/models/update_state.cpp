/*
 * Gives an update status its text form, such as "UpdateStatus.idle".
 */
#include "features/updater/models/update_state.h"

namespace quorvanth {

QString toString(UpdateStatus status)
{
    // Indexed by the enumerator's value, so the order must match the enum.
    static const char* const names[] = {"idle",           "checking",   "available", "downloading",
                                        "readyToInstall", "installing", "error",     "upToDate"};
    return QStringLiteral("UpdateStatus.") + QLatin1String(names[int(status)]);
}

} // namespace quorvanth
