/*
 * Works out what the log viewer shows and copies from the fetched entries and the level filter.
 * The functions change nothing they are given, so the view can call them again after each change
 * of state or filter.
 */
#include "features/nodejs/models/log_view_rules.h"

#include "core/utils/visible_text.h"

namespace quorvanth {

QString logLevelLabel(NodeLogLevel level)
{
    switch (level) {
    case NodeLogLevel::info:
        return QStringLiteral("INFO");
    case NodeLogLevel::warn:
        return QStringLiteral("WARN");
    case NodeLogLevel::error:
        return QStringLiteral("ERROR");
    case NodeLogLevel::debug:
        return QStringLiteral("DEBUG");
    }
    // Reached only by a value outside the enum.
    return {};
}

LogLevelFilter LogLevelFilter::toggled(NodeLogLevel level) const
{
    LogLevelFilter next = *this;
    // The level is used as an unchecked array index, so its numeric value must stay within 0 to 3.
    next.shown[static_cast<size_t>(level)] = !next.shown[static_cast<size_t>(level)];
    return next;
}

LogViewContent logViewContent(const AsyncValue<QList<LogEntry>>& state, const LogLevelFilter& filter)
{
    LogViewContent content;
    // While loading or after an error the result has no rows but its empty reason stays at none,
    // so that is not mistaken for an empty log.
    if (state.kind() != AsyncValue<QList<LogEntry>>::Kind::data || !state.hasValue())
        return content;
    const QList<LogEntry>& all = *state.valueOrNull();
    content.count = all.size();
    for (const LogEntry& e : all) {
        if (filter.isShown(e.level))
            content.rows << e;
    }
    // Five info entries with info switched off give no rows, a count of 5 and noMatch.
    if (content.rows.isEmpty())
        content.empty = all.isEmpty() ? LogViewContent::Empty::noLogs : LogViewContent::Empty::noMatch;
    return content;
}

std::optional<QString> copyAllText(const AsyncValue<QList<LogEntry>>& state)
{
    if (state.kind() != AsyncValue<QList<LogEntry>>::Kind::data || !state.hasValue())
        return std::nullopt;
    QStringList lines;
    // Takes the raw message, not the form shownMessage() gives. A loaded list without entries
    // yields an empty text rather than none.
    for (const LogEntry& e : *state.valueOrNull())
        lines << e.formattedTimestamp() + QStringLiteral(" [") + logLevelLabel(e.level) +
                     QStringLiteral("] ") + e.message;
    return lines.join(QLatin1Char('\n'));
}

QString shownMessage(const LogEntry& entry)
{
    return visibleText(entry.message);
}

} // namespace quorvanth
