#pragma once

#include <QString>

namespace quorvanth {

// Writes one engine log line into the engine's log category at its level
// (0 debug, 1 info, 2 and above warning).
void writeEngineLogLine(int level, const QString& line);

// Hands every later engine log line to the engine's log category.
void routeEngineLog();

} // namespace quorvanth
