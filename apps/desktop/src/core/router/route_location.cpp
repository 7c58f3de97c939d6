/*
 * Splits a location text into path and query before decoding, so an encoded separator stays data:
 * "/browser/a%2Fb" yields the segments "browser" and "a/b". parse() fills the members, and the
 * query lookups scan the list it built, which keeps the order given.
 */
#include "core/router/route_location.h"

#include <QUrl>

namespace quorvanth {

namespace {

QString decoded(QStringView text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

RouteLocation RouteLocation::parse(const QString& location)
{
    RouteLocation result;
    // The fragment goes first, so a '?' after the '#' starts no query.
    const qsizetype hash = location.indexOf(QLatin1Char('#'));
    const QString text = hash < 0 ? location : location.left(hash);
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    QString rawPath = question < 0 ? text : text.left(question);
    const QString rawQuery = question < 0 ? QString() : text.mid(question + 1);
    if (rawPath.isEmpty())
        rawPath = QStringLiteral("/");

    result.m_text = question < 0 ? rawPath : rawPath + QLatin1Char('?') + rawQuery;
    result.m_path = decoded(rawPath);

    if (rawPath != QLatin1String("/")) {
        QStringView body(rawPath);
        if (body.startsWith(QLatin1Char('/')))
            body = body.mid(1);
        // "/servers/" gives one segment, like "/servers", while "//" still leaves one empty
        // segment.
        if (body.endsWith(QLatin1Char('/')))
            body.chop(1);
        for (QStringView segment : body.split(QLatin1Char('/'))) {
            result.m_encodedSegments.append(segment.toString());
            result.m_segments.append(decoded(segment));
        }
    }

    for (QStringView item : QStringView(rawQuery).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString key = decoded(equals < 0 ? item : item.left(equals));
        if (key.isEmpty())
            continue;
        // "a" and "a=" both give an empty value; "a=b=c" gives "b=c", as the first '=' splits.
        const QString value = equals < 0 ? QString() : decoded(item.mid(equals + 1));
        result.m_query.append({key, value});
    }
    return result;
}

std::optional<QString> RouteLocation::queryParameter(const QString& key) const
{
    // Searched from the back, so "x=1&x=2" gives "2".
    for (auto it = m_query.crbegin(); it != m_query.crend(); ++it) {
        if (it->first == key)
            return it->second;
    }
    return std::nullopt;
}

QStringList RouteLocation::queryParameterAll(const QString& key) const
{
    QStringList values;
    for (const auto& [k, v] : m_query) {
        if (k == key)
            values.append(v);
    }
    return values;
}

} // namespace quorvanth
