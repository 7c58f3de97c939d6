/*
 * Turns a location into a stack of pages by walking the route tree depth first. match() starts
 * matchInto() at the first segment; each level consumes the segments its pattern covers and passes
 * the rest, with the parameters captured so far, to the children. Pages are put together as the
 * recursion returns, so a branch that fails leaves nothing behind.
 */
#include "core/router/route_table.h"

#include <QStringView>

namespace quorvanth {

namespace {

QList<QStringView> patternSegments(const QString& pattern)
{
    QStringView body(pattern);
    if (body.startsWith(QLatin1Char('/')))
        body = body.mid(1);
    // The pattern "/" has no segments and consumes nothing, so it matches the root location and
    // can also lie below longer paths.
    if (body.isEmpty())
        return {};
    return body.split(QLatin1Char('/'));
}

bool matchInto(const QList<RouteDefinition>& routes, const RouteLocation& location, qsizetype consumed,
               const QHash<QString, QString>& parameters, QList<RoutePage>& pages)
{
    const QStringList& segments = location.segments();
    for (const RouteDefinition& route : routes) {
        const QList<QStringView> pattern = patternSegments(route.path);
        if (consumed + pattern.size() > segments.size())
            continue;

        // Copied for each route, so captures from a failed attempt do not reach the next one.
        QHash<QString, QString> captured = parameters;
        bool matches = true;
        for (qsizetype i = 0; i < pattern.size() && matches; ++i) {
            const QString& segment = segments.at(consumed + i);
            if (pattern.at(i).startsWith(QLatin1Char(':'))) {
                matches = !segment.isEmpty();
                captured.insert(pattern.at(i).mid(1).toString(), segment);
            } else {
                matches = pattern.at(i) == segment;
            }
        }
        if (!matches)
            continue;

        const qsizetype end = consumed + pattern.size();
        RoutePage page;
        page.match.name = route.name;
        page.match.pathParameters = captured;
        page.builder = route.builder;
        page.transition = route.transition;

        // A route that uses up the path wins here without its children being tried.
        if (end == segments.size()) {
            page.match.location = location;
            page.key = location.toString();
            pages.append(page);
            return true;
        }
        QList<RoutePage> above;
        if (matchInto(route.children, location, end, captured, above)) {
            // Built from the encoded segments, so parsing decodes them once: for "/servers/add"
            // with end 1 this is "/servers", and with end 0 it is "/".
            page.match.location = RouteLocation::parse(
                QLatin1Char('/') + location.encodedSegments().mid(0, end).join(QLatin1Char('/')));
            page.key = page.match.location.toString();
            pages.append(page);
            pages.append(above);
            return true;
        }
    }
    return false;
}

} // namespace

RouteTable::RouteTable(QList<RouteDefinition> routes) : m_routes(std::move(routes)) {}

std::optional<QList<RoutePage>> RouteTable::match(const RouteLocation& location) const
{
    // parse() gives "servers" and "/servers" the same segments, so a relative location has to be
    // refused by its text.
    if (!location.toString().startsWith(QLatin1Char('/')))
        return std::nullopt;
    QList<RoutePage> pages;
    if (!matchInto(m_routes, location, 0, {}, pages))
        return std::nullopt;
    return pages;
}

} // namespace quorvanth
