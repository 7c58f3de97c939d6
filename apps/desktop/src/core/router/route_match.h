#pragma once

#include "core/router/route_location.h"

#include <QHash>
#include <QString>

namespace quorvanth {

// What a page builder is given: the route it was matched by and the location
// the page stands for. The top page stands for the location navigated to,
// query included; a parent page below it for the part of the path its route
// matched ("/servers" below "/servers/add"), which is where going back to it
// leads.
struct RouteMatch
{
    QString name; // route name; empty for the error page
    RouteLocation location;
    QHash<QString, QString> pathParameters; // decoded, collected from the root down to this route
    QString error;                          // the router's error text; set only for the error page

    QString pathParameter(const QString& name) const { return pathParameters.value(name); }
};

} // namespace quorvanth
