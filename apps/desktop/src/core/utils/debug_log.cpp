/*
 * Hands each debug line to the installed sink, or writes it to stderr as UTF-8 when there is none;
 * the sink is one process-wide slot without a lock.
 */
#include "core/utils/debug_log.h"

#include <cstdio>

namespace quorvanth {
namespace {

DebugSink& sink()
{
    static DebugSink s;
    return s;
}

} // namespace

void debugLine(const QString& line)
{
    if (const auto& s = sink()) {
        s(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

DebugSink setDebugSink(DebugSink next)
{
    DebugSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

} // namespace quorvanth
