#pragma once

#include "app/router/app_redirect.h"
#include "core/di/provider_container.h"
#include "core/router/route_definition.h"

#include <QHash>

namespace quorvanth {

class Router;

// Screens plugged into the route table by name; routes without one show the
// router's error page until their screen exists.
extern const Provider<QHash<QString, PageBuilder>> appScreensProvider;
// The ids of the saved servers, in their stored order, for the start page.
extern const Provider<ServerIdsLoader> serverIdsLoaderProvider;
// The one router of the process, following the sign-in status.
extern const Provider<Router> appRouterProvider;

} // namespace quorvanth
