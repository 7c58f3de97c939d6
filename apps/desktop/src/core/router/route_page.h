#pragma once

#include "core/router/route_definition.h"

namespace quorvanth {

// One page of the router's stack. The key identifies the page across
// navigations: the view keeps a page's widget as long as its key stays.
struct RoutePage
{
    QString key;
    RouteMatch match;
    PageBuilder builder;
    PageTransition transition = PageTransition::none;
};

} // namespace quorvanth
