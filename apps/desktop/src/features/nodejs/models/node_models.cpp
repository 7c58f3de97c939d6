/*
 * Gives the Node process, log and capability records their display texts and their field-by-field
 * text forms, and parses raw log lines into entries. The text forms share the small helpers at the
 * top, which write an absent value as null. Parsing takes the level and the time stamp from the
 * line independently, so either can be missing without affecting the other.
 */
#include "features/nodejs/models/node_models.h"

#include "core/utils/byte_format.h"

#include <QRegularExpression>
#include <QStringList>

namespace quorvanth {

namespace {

// Keeps an absent value apart from an empty one: the first prints null, the second prints nothing
// after the field's name.
QString orNull(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("null");
}

QString orNull(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

QString record(const char* name, const QStringList& fields)
{
    return QString::fromLatin1(name) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

} // namespace

QString nameOf(ProcessStatus status)
{
    switch (status) {
    case ProcessStatus::online:
        return QStringLiteral("online");
    case ProcessStatus::stopped:
        return QStringLiteral("stopped");
    case ProcessStatus::errored:
        return QStringLiteral("errored");
    case ProcessStatus::launching:
        return QStringLiteral("launching");
    case ProcessStatus::stopping:
        return QStringLiteral("stopping");
    }
    // A value outside the enum reads as stopped.
    return QStringLiteral("stopped");
}

QString toString(ProcessStatus status)
{
    return QStringLiteral("ProcessStatus.") + nameOf(status);
}

QString toString(NodeLogLevel level)
{
    switch (level) {
    case NodeLogLevel::info:
        return QStringLiteral("LogLevel.info");
    case NodeLogLevel::warn:
        return QStringLiteral("LogLevel.warn");
    case NodeLogLevel::error:
        return QStringLiteral("LogLevel.error");
    case NodeLogLevel::debug:
        return QStringLiteral("LogLevel.debug");
    }
    return QStringLiteral("LogLevel.info");
}

QString ProcessInfo::displayName() const
{
    if (pm2Name)
        return *pm2Name;
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and keeps the whole script;
    // "/srv/app/server.js" becomes "server.js".
    return script.mid(script.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ProcessInfo::uptimeDisplay() const
{
    if (!uptime)
        return QStringLiteral("-");
    // Uptime is in seconds, and a negative one counts as 0. Smaller units are dropped, not
    // rounded: 59 gives "59s", 3599 gives "59m", 3661 gives "1h 1m" and 90000 gives "1d 1h".
    const qint64 s = std::max<qint64>(0, *uptime);
    if (s < 60)
        return QString::number(s) + QLatin1Char('s');
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char('m');
    if (s < 86400)
        return QStringLiteral("%1h %2m").arg(s / 3600).arg((s % 3600) / 60);
    return QStringLiteral("%1d %2h").arg(s / 86400).arg((s % 86400) / 3600);
}

QString ProcessInfo::memoryDisplay() const
{
    // The limit is one byte below 1 GiB (1024 * 1024 * 1024), so sizes from exactly 1 GiB get two
    // decimals and smaller ones get one.
    return ByteFormat::size(memory, memory > 1073741823 ? 2 : 1);
}

QString ProcessInfo::cpuDisplay() const
{
    return QString::number(cpu, 'f', 1) + QLatin1Char('%');
}

QString ProcessInfo::toString() const
{
    // Writes the stored values, not the display forms: memory in full and uptime as its plain
    // number.
    return record(
        "ProcessInfo",
        {QStringLiteral("pid: ") + QString::number(pid), QStringLiteral("name: ") + name,
         QStringLiteral("script: ") + script, QStringLiteral("status: ") + quorvanth::toString(status),
         QStringLiteral("cpu: ") + QString::number(cpu), QStringLiteral("memory: ") + QString::number(memory),
         QStringLiteral("uptime: ") + orNull(uptime), QStringLiteral("pm2Id: ") + orNull(pm2Id),
         QStringLiteral("pm2Name: ") + orNull(pm2Name),
         QStringLiteral("startedAt: ") +
             (startedAt ? startedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null")),
         QStringLiteral("restarts: ") + orNull(restarts), QStringLiteral("user: ") + orNull(user),
         QStringLiteral("args: ") + orNull(args), QStringLiteral("cwd: ") + orNull(cwd)});
}

LogEntry LogEntry::fromRawLine(const QString& line, const std::optional<QString>& appName, qint64 pid,
                               const QDateTime& now)
{
    LogEntry entry;
    // The caller's time is the fallback and is replaced below only when the line carries a valid
    // stamp of its own.
    entry.timestamp = now;
    entry.pid = pid;
    entry.appName = appName;
    const QString lower = line.toLower();
    const auto has = [&lower](const char* word) { return lower.contains(QLatin1String(word)); };
    // Plain substring tests on the lower-cased line, so case and position do not matter. The order
    // decides when several match: "[warn] error: disk full" is an error. A line with none of the
    // markers is info.
    if (has("[error]") || has("error:") || has("err:"))
        entry.level = NodeLogLevel::error;
    else if (has("[warn]") || has("warning:") || has("warn:"))
        entry.level = NodeLogLevel::warn;
    else if (has("[debug]") || has("debug:"))
        entry.level = NodeLogLevel::debug;
    else
        entry.level = NodeLogLevel::info;

    // The stamp must open the line, run to whole seconds and be followed by a colon:
    // "2024-05-01T12:00:00: started" leaves "started", while a stamp with a fraction or a zone
    // does not match. The dot must match line breaks too, or text after one would not be captured.
    // Being static, the pattern is built once.
    static const QRegularExpression stamped(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}):\\s*(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = stamped.match(line);
    // A date that does not exist (2024-02-30) is no time stamp at all.
    const QDateTime time =
        match.hasMatch() ? QDateTime::fromString(match.captured(1), Qt::ISODate) : QDateTime();
    // The prefix is cut off only together with a usable time; otherwise the whole line stays as
    // the message and nothing of it is lost.
    if (time.isValid()) {
        entry.timestamp = time;
        entry.message = match.captured(2);
    } else {
        entry.message = line;
    }
    return entry;
}

QString LogEntry::formattedTimestamp() const
{
    // A stamp parsed from a line has no zone and is already local time, so this changes only times
    // held in another zone, such as a UTC fallback.
    const QDateTime local = timestamp.toLocalTime();
    // The year is added as a plain number, without padding to four digits; month, day and time are
    // always two digits each.
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm:ss"));
}

QString LogEntry::toString() const
{
    // Prints the time stamp as stored, with milliseconds, not converted to local time as
    // formattedTimestamp() does.
    return record("LogEntry",
                  {QStringLiteral("timestamp: ") + timestamp.toString(Qt::ISODateWithMs),
                   QStringLiteral("level: ") + quorvanth::toString(level),
                   QStringLiteral("message: ") + message, QStringLiteral("source: ") + orNull(source),
                   QStringLiteral("pid: ") + QString::number(pid),
                   QStringLiteral("appName: ") + orNull(appName)});
}

QString NodeCapabilities::toString() const
{
    return record(
        "NodeCapabilities",
        {QStringLiteral("nodeVersion: ") + orNull(nodeVersion),
         QStringLiteral("npmVersion: ") + orNull(npmVersion),
         QStringLiteral("pm2Available: ") + (pm2Available ? QStringLiteral("true") : QStringLiteral("false")),
         QStringLiteral("pm2Version: ") + orNull(pm2Version), QStringLiteral("nodePath: ") + orNull(nodePath),
         QStringLiteral("detectionSuccessful: ") +
             (detectionSuccessful ? QStringLiteral("true") : QStringLiteral("false")),
         QStringLiteral("errorMessage: ") + orNull(errorMessage)});
}

} // namespace quorvanth
