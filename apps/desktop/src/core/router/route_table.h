#pragma once

#include "core/router/route_definition.h"
#include "core/router/route_page.h"

#include <QList>

#include <optional>

namespace quorvanth {

// The ordered route table. The first route (depth first, in table order)
// whose pattern consumes the whole path wins; a route that matches only a
// prefix of the path lends its page to a matching child and opens below it.
class RouteTable
{
public:
    RouteTable() = default;
    explicit RouteTable(QList<RouteDefinition> routes);

    // The pages of `location`, bottom first, or nothing when no route matches.
    // Each page is keyed by the location it stands for (see RouteMatch), so
    // "/servers" is the same page below "/servers/add" and on its own.
    std::optional<QList<RoutePage>> match(const RouteLocation& location) const;

    const QList<RouteDefinition>& routes() const { return m_routes; }

private:
    QList<RouteDefinition> m_routes;
};

} // namespace quorvanth
