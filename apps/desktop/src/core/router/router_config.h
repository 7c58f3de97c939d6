#pragma once

#include "core/router/route_definition.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvanth {

// Answers where a location should go instead, or nothing to stay. It runs
// before every navigation and on every refresh. The router keeps a copy of
// the function alive while a redirect it started is pending, but a
// coroutine lambda's captures are not safe across its suspension points:
// let the function call a coroutine that takes its inputs by value.
using RedirectFunction = std::function<QCoro::Task<std::optional<QString>>(const RouteLocation& location)>;

struct RouterConfig
{
    QList<RouteDefinition> routes;
    // Builds the page for an unmatched location or a failed redirect.
    ErrorPageBuilder errorPageBuilder;
    // None: no redirects.
    RedirectFunction redirect;
    QString initialLocation = QStringLiteral("/");
    // Redirects followed in a row before the navigation ends on the error page.
    int redirectLimit = 5;
};

} // namespace quorvanth
