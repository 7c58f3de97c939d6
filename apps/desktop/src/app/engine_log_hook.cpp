/*
 * Passes the engine's log lines on to Qt's categorised logging, through a handler installed on the
 * engine library that maps each line's numeric level to a Qt severity.
 */
#include "app/engine_log_hook.h"

#include "core/utils/log_categories.h"

#include "bridge_generated/engine_lib.h"

namespace quorvanth {

void writeEngineLogLine(int level, const QString& line)
{
    switch (level) {
    case 0:
        qCDebug(qvEngine).noquote() << line;
        return;
    case 1:
        qCInfo(qvEngine).noquote() << line;
        return;
    // Unexpected levels, negative ones included, are logged as warnings rather than dropped.
    default:
        qCWarning(qvEngine).noquote() << line;
        return;
    }
}

void routeEngineLog()
{
    bridge::EngineLib::setLogHandler([](int level, const QString& line) { writeEngineLogLine(level, line); });
}

} // namespace quorvanth
