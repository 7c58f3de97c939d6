#include "features/nodejs/services/node_output.h"

#include "core/utils/log_categories.h"

#include <QRegularExpression>

#include <optional>
#include <stdexcept>

namespace quorvanth::nodeOutput {

namespace {

using Json = nlohmann::json;

const Json& objectOr(const Json& parent, const char* key, const Json& empty)
{
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null())
        return empty;
    if (!it->is_object())
        throw std::runtime_error(std::string(key) + " is not an object");
    return *it;
}

std::optional<QString> text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string(key) + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integer(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw std::runtime_error(std::string(key) + " is not an integer");
    return it->get<qint64>();
}

std::optional<double> number(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        throw std::runtime_error(std::string(key) + " is not a number");
    return it->get<double>();
}

ProcessInfo fromPm2(const Json& element, qint64 nowMs)
{
    if (!element.is_object())
        throw std::runtime_error("an element is not an object");
    static const Json empty = Json::object();
    const Json& env = objectOr(element, "pm2_env", empty);
    const Json& monit = objectOr(element, "monit", empty);
    ProcessInfo p;
    p.pid = integer(element, "pid").value_or(0);
    p.pm2Name = text(element, "name");
    p.name = p.pm2Name.value_or(QStringLiteral("unknown"));
    p.script = text(env, "pm_exec_path").value_or(QString());
    p.status = parsePm2Status(text(env, "status"));
    p.cpu = number(monit, "cpu").value_or(0);
    p.memory = static_cast<qint64>(number(monit, "memory").value_or(0));
    p.uptime = calculateUptime(integer(env, "pm_uptime"), nowMs);
    if (const auto it = element.find("pm_id"); it != element.end() && !it->is_null())
        p.pm2Id = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    p.restarts = integer(env, "restart_time");
    p.cwd = text(env, "pm_cwd");
    return p;
}

} // namespace

QString cleanVersion(const QString& text)
{
    QString out = text.trimmed();
    out.remove(QLatin1Char('\n'));
    out.remove(QLatin1Char('\r'));
    return out;
}

std::vector<nlohmann::json> parseJsonArray(const QString& text)
{
    // PM2's own notices ("[PM2] Spawning PM2 daemon ...") open with a
    // bracket too: each opening bracket is tried in turn, up to a bound.
    constexpr int kMaxAttempts = 64;
    // The position only: the parser's own text quotes the input, which holds
    // the processes' environments.
    std::optional<std::size_t> lastErrorAt;
    qsizetype from = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const qsizetype bracket = text.indexOf(QLatin1Char('['), from);
        const qsizetype brace = text.indexOf(QLatin1Char('{'), from);
        qsizetype open = -1;
        qsizetype close = -1;
        if (bracket >= 0 && (brace < 0 || bracket < brace)) {
            open = bracket;
            close = text.lastIndexOf(QLatin1Char(']'));
        } else if (brace >= 0) {
            open = brace;
            close = text.lastIndexOf(QLatin1Char('}'));
        }
        if (open < 0 || close <= open)
            break;
        try {
            const Json value = Json::parse(text.mid(open, close - open + 1).toStdString());
            if (value.is_array())
                return std::vector<Json>(value.begin(), value.end());
            if (value.is_object())
                return {value};
            return {};
        } catch (const Json::parse_error& e) {
            lastErrorAt = e.byte;
        }
        from = open + 1;
    }
    if (lastErrorAt)
        qCWarning(qvNodeJs).noquote() << QStringLiteral("JSON parse error at byte %1").arg(*lastErrorAt);
    return {};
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
    return ProcessStatus::stopped;
}

std::optional<qint64> calculateUptime(std::optional<qint64> pmUptimeMs, qint64 nowMs)
{
    if (!pmUptimeMs)
        return std::nullopt;
    return std::max<qint64>(0, (nowMs - *pmUptimeMs) / 1000);
}

QList<ProcessInfo> parsePm2JsonList(const QString& text, qint64 nowMs)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("[]"))
        return {};
    QList<ProcessInfo> out;
    try {
        for (const Json& element : parseJsonArray(trimmed))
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
        const qint64 rss = fields.at(5).toLongLong(&ok);
        p.memory = ok ? rss * 1024 : 0;
        const QString command = fields.mid(10).join(QLatin1Char(' '));
        const QRegularExpressionMatch match = scriptPath.match(command);
        if (match.hasMatch()) {
            p.script = match.captured(1);
            p.name = p.script.mid(p.script.lastIndexOf(QLatin1Char('/')) + 1);
            p.name.remove(extension);
        } else {
            p.script = command;
            p.name = QStringLiteral("node");
        }
        p.status = ProcessStatus::online;
        p.user = fields.at(0);
        out.append(p);
    }
    return out;
}

} // namespace quorvanth::nodeOutput
