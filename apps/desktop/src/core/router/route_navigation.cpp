/*
 * Carries screen navigation to the router's go and pop; popOr() needs its fallback because pop()
 * does nothing unless a page lies below the top.
 */
#include "core/router/route_navigation.h"

#include "core/router/app_routes.h"
#include "core/router/router.h"

namespace quorvanth {

void goOrPush(Router& router, const QString& location)
{
    router.go(location);
}

void popOr(Router& router, const QString& fallbackLocation)
{
    if (router.canPop())
        router.pop();
    else
        router.go(fallbackLocation);
}

void openServerAfterSetup(Router& router, const QString& serverId)
{
    router.go(AppRoutes::browserPath(serverId));
}

} // namespace quorvanth
