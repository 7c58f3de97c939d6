/*
 * Sends a message through a filter and then a printer, both chosen at construction. The four level
 * methods turn an optional exception into text and call log(), which builds one record and hands
 * it to both callbacks. An empty filter lets messages through, and an empty printer drops them.
 */
#include "core/utils/logger.h"

#include <QStringList>

#include <cstdio>

namespace quorvanth {

Logger::Logger() : Logger(&Logger::defaultFilter, &Logger::framedPrinter) {}

Logger::Logger(Filter filter, Printer printer) : m_filter(std::move(filter)), m_printer(std::move(printer)) {}

void Logger::debug(const QString& message, const std::exception* e) const
{
    log(LogLevel::debug, message, e ? QString::fromUtf8(e->what()) : QString());
}

void Logger::info(const QString& message, const std::exception* e) const
{
    log(LogLevel::info, message, e ? QString::fromUtf8(e->what()) : QString());
}

void Logger::warning(const QString& message, const std::exception* e) const
{
    log(LogLevel::warning, message, e ? QString::fromUtf8(e->what()) : QString());
}

void Logger::error(const QString& message, const std::exception* e) const
{
    log(LogLevel::error, message, e ? QString::fromUtf8(e->what()) : QString());
}

void Logger::log(LogLevel level, const QString& message, const QString& errorText) const
{
    const Record record{level, message, errorText};
    if (m_filter && !m_filter(record))
        return;
    if (m_printer)
        m_printer(record);
}

bool Logger::isEnabled(LogLevel level) const
{
    // The filter is asked with an empty message, so a filter that judges by the text may answer
    // differently here than in log().
    return m_printer && (!m_filter || m_filter(Record{level, {}, {}}));
}

bool Logger::defaultFilter(const Record&)
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

QString Logger::levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("DEBUG");
    case LogLevel::info:
        return QStringLiteral("INFO");
    case LogLevel::warning:
        return QStringLiteral("WARNING");
    case LogLevel::error:
        return QStringLiteral("ERROR");
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new level has no name.
    return {};
}

void Logger::framedPrinter(const Record& record)
{
    const QString rule(60, QChar(u'-'));
    QStringList lines;
    lines << QStringLiteral("+") + rule;
    lines << QStringLiteral("| ") + levelName(record.level);
    // Gives each line of a multi-line message its own prefix; an empty message still yields one
    // bare line.
    for (const QString& line : record.message.split(u'\n'))
        lines << QStringLiteral("| ") + line;
    if (!record.error.isEmpty())
        lines << QStringLiteral("| error: ") + record.error;
    lines << QStringLiteral("+") + rule;
    // The block goes out in one call, not line by line, so other output has less chance to land
    // inside the frame.
    const QByteArray utf8 = lines.join(u'\n').toUtf8();
    std::fprintf(stderr, "%s\n", utf8.constData());
}

} // namespace quorvanth
