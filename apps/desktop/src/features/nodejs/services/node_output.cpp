/*
 * Turns the raw text of PM2, ps and the version commands into process entries, versions and error
 * messages. PM2 text goes through parseJsonArray, which finds and bounds the JSON, and then
 * fromPm2, which reads each element with small typed helpers. The helpers share one rule: an
 * absent or null field is "no value", a field of the wrong type throws, and parsePm2JsonList turns
 * that into an empty list. The ps parser instead skips single lines it cannot read. The functions
 * keep no changing state between calls; warnings leave the input text out where it may hold
 * secrets.
 */
#include "features/nodejs/services/node_output.h"

#include "core/utils/json_depth.h"
#include "core/utils/log_categories.h"

#include <QRegularExpression>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace quorvanth::nodeOutput {

namespace {

using UnorderedJson = nlohmann::json;

// Returns a reference, either into parent or to the given empty object, so both must outlive its
// use. That is why fromPm2 keeps its empty object static.
const UnorderedJson& objectOr(const UnorderedJson& parent, const char* key, const UnorderedJson& empty)
{
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return empty;
    if (!it->is_object())
        throw std::runtime_error(std::string(key) + " is not an object");
    return *it;
}

// An absent or null key gives no value, while {"name": 5} throws, so malformed data is not
// mistaken for missing data.
std::optional<QString> text(const UnorderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string(key) + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integer(const UnorderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A real number such as 3.0 throws too, since the JSON library counts it as floating point.
    if (!it->is_number_integer())
        throw std::runtime_error(std::string(key) + " is not an integer");
    // Past what a signed 64-bit number holds: the largest one.
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return it->get<qint64>();
}

// A real number as an integer, clamped to [0, the largest qint64]; what is
// not a number (NaN) is 0. A cast of an out-of-range real is undefined.
qint64 clampedCount(double value)
{
    // Written as a negation so that NaN, for which every comparison is false, ends here together
    // with zero and negative values.
    if (!(value > 0))
        return 0;
    // The limit lies a little below the largest qint64, about 9.223e18, so whatever reaches the
    // cast fits. Values from the limit upwards all become the maximum.
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}

std::optional<double> number(const UnorderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw std::runtime_error(std::string(key) + " is not a number");
    return it->get<double>();
}

// Missing fields fall back to defaults, such as pid 0 and the name "unknown", but pm2Name then
// stays unset, so the placeholder is never taken for a name PM2 knows.
ProcessInfo fromPm2(const UnorderedJson& element, qint64 nowMs)
{
    if (!element.is_object())
        throw std::runtime_error("an element is not an object");
    static const UnorderedJson empty = UnorderedJson::object();
    const UnorderedJson& env = objectOr(element, "pm2_env", empty);
    const UnorderedJson& monit = objectOr(element, "monit", empty);
    ProcessInfo p;
    p.pid = integer(element, "pid").value_or(0);
    p.pm2Name = text(element, "name");
    p.name = p.pm2Name.value_or(QStringLiteral("unknown"));
    p.script = text(env, "pm_exec_path").value_or(QString());
    p.status = parsePm2Status(text(env, "status"));
    p.cpu = number(monit, "cpu").value_or(0);
    p.memory = clampedCount(number(monit, "memory").value_or(0));
    p.uptime = calculateUptime(integer(env, "pm_uptime"), nowMs);
    // The id may come as a number or a text. dump() writes the number 3 as "3" but would put
    // quotes around a text, hence the two branches.
    if (const auto it = element.find("pm_id"); it != element.end() && !it->is_null())
        p.pm2Id = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    p.restarts = integer(env, "restart_time");
    p.cwd = text(env, "pm_cwd");
    return p;
}

} // namespace

QString cleanVersion(const QString& text)
{
    // PM2 prints its banner before the version when it starts its daemon.
    QString out = text.trimmed();
    // Keeps the last line: "banner\n1.2.3" gives "1.2.3". Without a newline lastIndexOf returns
    // -1, so mid(0) keeps the whole text.
    out = out.mid(out.lastIndexOf(QLatin1Char('\n')) + 1).trimmed();
    out.remove(QLatin1Char('\n'));
    out.remove(QLatin1Char('\r'));
    return out;
}

// Gives the elements of the first JSON value in the text, or an empty list when it is too large,
// too deep, broken or absent. The size and depth limits are checked before parsing, so oversized
// input costs little.
std::vector<nlohmann::json> parseJsonArray(const QString& text)
{
    const std::string bytes = text.toStdString();
    if (bytes.size() > kMaxJsonBytes) {
        qCWarning(qvNodeJs).noquote() << QStringLiteral("JSON parse error: %1 bytes is more than the %2 read")
                                             .arg(bytes.size())
                                             .arg(kMaxJsonBytes);
        return {};
    }
    // The JSON starts on the first line that opens with "[" or "{" and is no
    // notice: PM2's notices ("[PM2] ...", "[PM2][WARN] ...") put a letter
    // after their bracket, JSON never does. One pass finds it, however many
    // notices come first.
    std::size_t open = std::string::npos;
    for (std::size_t line = 0; line < bytes.size();) {
        // The newline is not among the skipped characters, so on a blank line the search stops at
        // its end and the test below fails. When only blanks remain the result is npos, which
        // fails that test as well.
        std::size_t at = bytes.find_first_not_of(" \t\r", line);
        const std::size_t next = bytes.find('\n', line);
        const std::size_t lineEnd = next == std::string::npos ? bytes.size() : next;
        if (at < lineEnd && (bytes[at] == '[' || bytes[at] == '{')) {
            // "[PM2] Starting" has a letter after the bracket and is passed over; "[{" or a "["
            // alone on its line is taken as the start.
            const bool notice = bytes[at] == '[' && at + 1 < lineEnd &&
                                std::isalpha(static_cast<unsigned char>(bytes[at + 1]));
            if (!notice) {
                open = at;
                break;
            }
        }
        line = lineEnd + 1;
    }
    if (open == std::string::npos)
        return {};
    // A view into bytes, not a copy, so bytes has to stay alive until the parsing is done.
    const std::string_view candidate = std::string_view(bytes).substr(open);
    // Refused before the parser and the copies below recurse into it.
    if (jsonNestsDeeperThan(candidate, kMaxJsonDepth)) {
        qCWarning(qvNodeJs).noquote()
            << QStringLiteral("JSON parse error: nested deeper than %1 levels").arg(kMaxJsonDepth);
        return {};
    }
    try {
        // One value, read from its start; what is printed after it is left.
        std::istringstream in{std::string(candidate)};
        UnorderedJson value;
        in >> value;
        // The elements are moved out, because copying a large listing would double its memory.
        if (value.is_array())
            return std::vector<UnorderedJson>(std::make_move_iterator(value.begin()),
                                              std::make_move_iterator(value.end()));
        // A single object is treated as a list with one element.
        if (value.is_object())
            return {std::move(value)};
        return {};
    } catch (const UnorderedJson::exception& e) {
        // The position only: the parser's own text quotes the input, which
        // holds the processes' environments.
        const auto* parseError = dynamic_cast<const UnorderedJson::parse_error*>(&e);
        qCWarning(qvNodeJs).noquote()
            << QStringLiteral("JSON parse error at byte %1").arg(parseError ? parseError->byte : 0);
        return {};
    }
}

ProcessStatus parsePm2Status(const std::optional<QString>& status)
{
    const QString s = status.value_or(QString()).toLower();
    if (s == QLatin1String("online"))
        return ProcessStatus::online;
    if (s == QLatin1String("stopping"))
        return ProcessStatus::stopping;
    if (s == QLatin1String("launching"))
        return ProcessStatus::launching;
    if (s == QLatin1String("errored") || s == QLatin1String("error"))
        return ProcessStatus::errored;
    // An unknown or missing status counts as stopped, so a process is never shown as running
    // without PM2 saying so.
    return ProcessStatus::stopped;
}

// Takes milliseconds and returns whole seconds: a start at 2500 and a time of 10000 give 7. No
// start time gives no uptime, which is not the same as 0.
std::optional<qint64> calculateUptime(std::optional<qint64> pmUptimeMs, qint64 nowMs)
{
    if (!pmUptimeMs)
        return std::nullopt;
    qint64 elapsedMs = 0;
    // A start so far back that the difference overflows is the longest uptime.
    if (__builtin_sub_overflow(nowMs, *pmUptimeMs, &elapsedMs))
        elapsedMs = *pmUptimeMs < 0 ? std::numeric_limits<qint64>::max() : 0;
    // The start time comes from the server and nowMs from the caller's clock. If the server's
    // clock is ahead the difference is negative, and the uptime is shown as 0.
    return std::max<qint64>(0, elapsedMs / 1000);
}

QList<ProcessInfo> parsePm2JsonList(const QString& text, qint64 nowMs)
{
    const QString trimmed = text.trimmed();
    // "[]" is also what the list command prints when PM2 is missing or fails, so this common case
    // ends without parsing or a warning.
    if (trimmed.isEmpty() || trimmed == QLatin1String("[]"))
        return {};
    QList<ProcessInfo> out;
    try {
        // All or nothing: one malformed element discards the entries already read. In
        // listProcesses no pid then counts as managed, so the ps rows are all kept.
        for (const UnorderedJson& element : parseJsonArray(trimmed))
            out.append(fromPm2(element, nowMs));
    } catch (const std::exception& e) {
        qCWarning(qvNodeJs).noquote()
            << QStringLiteral("Failed to parse PM2 JSON: ") + QString::fromUtf8(e.what());
        return {};
    }
    return out;
}

QList<ProcessInfo> parsePsOutput(const QString& text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression scriptPath(QStringLiteral("([^\\s]+\\.m?js)"));
    static const QRegularExpression extension(QStringLiteral("\\.m?js$"));
    QList<ProcessInfo> out;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(spaces);
        // A ps aux row has ten columns before the command: user, pid, CPU, memory share, two
        // sizes, terminal, state, start and time. With fewer than 11 fields there is no command to
        // read.
        if (fields.size() < 11)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(1).toLongLong(&ok);
        if (!ok) {
            // Not the line itself: a command line may carry a secret.
            qCWarning(qvNodeJs).noquote()
                << QStringLiteral("Failed to parse a ps line: its PID is not a number");
            continue;
        }
        ProcessInfo p;
        p.pid = pid;
        p.cpu = fields.at(2).toDouble(&ok);
        if (!ok)
            p.cpu = 0;
        // ps gives the resident size in KiB and the entry holds bytes: 51200 becomes 52428800. The
        // limit is tested by division first, because the multiplication itself could overflow.
        const qint64 rss = fields.at(5).toLongLong(&ok);
        if (!ok || rss <= 0)
            p.memory = 0;
        else
            p.memory = rss > std::numeric_limits<qint64>::max() / 1024 ? std::numeric_limits<qint64>::max()
                                                                       : rss * 1024;
        // The command may contain spaces and was split with the rest, so fields 10 onwards are
        // joined again; runs of spaces become single ones.
        const QString command = fields.mid(10).join(QLatin1Char(' '));
        const QRegularExpressionMatch match = scriptPath.match(command);
        // "node /srv/app/server.mjs --port 80" gives the script "/srv/app/server.mjs" and the name
        // "server". A command without such a path, like "npm start", is kept whole as the script
        // and named "node".
        if (match.hasMatch()) {
            p.script = match.captured(1);
            p.name = p.script.mid(p.script.lastIndexOf(QLatin1Char('/')) + 1);
            p.name.remove(extension);
        } else {
            p.script = command;
            p.name = QStringLiteral("node");
        }
        // ps lists only existing processes, so each one counts as online. No pm2Name is set, which
        // is how the service later tells these entries from PM2's.
        p.status = ProcessStatus::online;
        p.user = fields.at(0);
        out.append(p);
    }
    return out;
}

// Picks the most telling text in a fixed order: PM2's own error lines, then all of stderr, then
// all of stdout, and last a sentence with the exit status. The result is therefore never empty.
QString failureMessage(const QString& stdoutText, const QString& stderrText, int exitCode)
{
    static const QRegularExpression colours(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    static const QString pm2Error = QStringLiteral("[PM2][ERROR]");
    QString out = stdoutText;
    QString err = stderrText;
    // Colour codes go first, as one standing inside the marker would keep the search below from
    // finding it.
    out.remove(colours);
    err.remove(colours);
    QStringList errors;
    for (const QString& line : (err + QLatin1Char('\n') + out).split(QLatin1Char('\n'))) {
        // Keeps what follows the marker: "[PM2][ERROR] Script not found" becomes "Script not
        // found". Lines from stderr come before those from stdout.
        const qsizetype at = line.indexOf(pm2Error);
        if (at >= 0)
            errors << line.mid(at + pm2Error.size()).trimmed();
    }
    // A marker with nothing after it says nothing; without this step it could return a blank
    // message instead of falling through to the full output.
    errors.removeAll(QString());
    if (!errors.isEmpty())
        return errors.join(QLatin1Char('\n'));
    if (!err.trimmed().isEmpty())
        return err.trimmed();
    if (!out.trimmed().isEmpty())
        return out.trimmed();
    return QStringLiteral("The command on the server ended with status %1").arg(exitCode);
}

} // namespace quorvanth::nodeOutput
