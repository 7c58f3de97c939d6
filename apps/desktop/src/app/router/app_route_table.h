#pragma once

#include "core/router/route_definition.h"

#include <QHash>
#include <QLatin1StringView>
#include <QList>

namespace quorvanth {

// Route names of the app; screens are plugged into the table by these.
namespace AppRouteNames {
inline constexpr QLatin1StringView splash{"splash"};
inline constexpr QLatin1StringView home{"home"};
inline constexpr QLatin1StringView login{"login"};
inline constexpr QLatin1StringView registration{"register"};
inline constexpr QLatin1StringView forgotPassword{"forgotPassword"};
inline constexpr QLatin1StringView servers{"servers"};
inline constexpr QLatin1StringView addServer{"add-server"};
inline constexpr QLatin1StringView editServer{"edit-server"};
inline constexpr QLatin1StringView browser{"browser"};
inline constexpr QLatin1StringView nodejs{"nodejs"};
inline constexpr QLatin1StringView transfers{"transfers"};
inline constexpr QLatin1StringView settings{"settings"};
inline constexpr QLatin1StringView changePassword{"changePassword"};
inline constexpr QLatin1StringView recoveryKeySetup{"recoveryKeySetup"};
inline constexpr QLatin1StringView recoverWithKey{"recoverWithKey"};
} // namespace AppRouteNames

// The app's route table, in order, with each route's page built by the
// builder given under its name in `screens`. A route whose screen is not
// given yet shows `missingScreen` with a text naming the route.
QList<RouteDefinition> appRouteTable(const QHash<QString, PageBuilder>& screens,
                                     const ErrorPageBuilder& missingScreen);

} // namespace quorvanth
