#pragma once

#include "core/di/async_value.h"
#include "features/nodejs/models/node_models.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quorvanth {

QString logLevelLabel(NodeLogLevel level); // "INFO", "WARN", "ERROR", "DEBUG"

// Which levels the log viewer shows; all four at first.
struct LogLevelFilter
{
    std::array<bool, 4> shown{true, true, true, true};
    bool isShown(NodeLogLevel level) const { return shown[static_cast<size_t>(level)]; }
    LogLevelFilter toggled(NodeLogLevel level) const;
};

// What the viewer's list and footer show for a state and a filter.
struct LogViewContent
{
    enum class Empty
    {
        none,    // rows to show
        noLogs,  // nothing fetched at all
        noMatch, // entries fetched, every one filtered out
    };
    QList<LogEntry> rows; // the fetched order, filtered
    Empty empty = Empty::none;
    qsizetype count = 0; // every fetched entry, whatever the filter; 0 unless loaded
};
LogViewContent logViewContent(const AsyncValue<QList<LogEntry>>& state, const LogLevelFilter& filter);

// "Copy All": every fetched entry whatever the filter, one
// "<timestamp> [<LEVEL>] <message>" line each, joined by "\n"; none unless
// the entries are loaded.
std::optional<QString> copyAllText(const AsyncValue<QList<LogEntry>>& state);

// One row's message as shown: server text with controls and bidi marks made visible.
QString shownMessage(const LogEntry& entry);

} // namespace quorvanth
