#pragma once

#include <QString>

#include <functional>

namespace quorvanth {

// One-line debug messages that start with a bracketed tag ("[Settings] ...").
// They are written in every build; tests swap the sink to capture them.
void debugLine(const QString& line);

using DebugSink = std::function<void(const QString&)>;
// Replaces the sink and returns the previous one; an empty sink restores stderr.
DebugSink setDebugSink(DebugSink sink);

} // namespace quorvanth
