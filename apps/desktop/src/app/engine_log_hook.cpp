#include "app/engine_log_hook.h"

#include "core/utils/debug_log.h"
#include "core/utils/logger.h"

#include "bridge_generated/engine_lib.h"

namespace quorvanth {

void writeEngineLogLine(const Logger& logger, int level, const QString& line)
{
    const QString text = QStringLiteral("[Engine] ") + line;
    switch (level) {
    case 0:
        logger.debug(text);
        return;
    case 1:
        logger.info(text);
        return;
    default:
        debugLine(text);
        return;
    }
}

void routeEngineLogTo(std::weak_ptr<const Logger> logger)
{
    bridge::EngineLib::setLogHandler([logger = std::move(logger)](int level, const QString& line) {
        if (const auto target = logger.lock())
            writeEngineLogLine(*target, level, line);
        else if (level >= 2)
            debugLine(QStringLiteral("[Engine] ") + line);
    });
}

} // namespace quorvanth
