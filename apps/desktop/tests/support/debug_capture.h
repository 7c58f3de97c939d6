#pragma once

#include "core/utils/debug_log.h"

#include <QStringList>

namespace quorvanth::testing {

// Captures the debug lines written while it exists.
class DebugCapture
{
public:
    DebugCapture()
    {
        m_previous = setDebugSink([this](const QString& line) { lines << line; });
    }
    ~DebugCapture() { setDebugSink(m_previous); }
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    QStringList lines;

private:
    DebugSink m_previous;
};

} // namespace quorvanth::testing
