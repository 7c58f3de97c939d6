#pragma once

#include <QString>

#include <memory>

namespace quorvanth {

class Logger;

// Writes one engine log line into the app's log: warnings and errors as
// "[Engine] <line>" debug lines, which every build writes; debug and info
// lines through the leveled logger, which only debug builds write.
void writeEngineLogLine(const Logger& logger, int level, const QString& line);

// Hands every later engine log line to `logger` (while it lives).
void routeEngineLogTo(std::weak_ptr<const Logger> logger);

} // namespace quorvanth
