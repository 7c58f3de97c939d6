#pragma once

#include "core/router/route_location.h"
#include "core/router/router_config.h"
#include "features/auth/models/auth_status.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvanth {

// The ids of the saved servers in their stored order. A failure is thrown.
using ServerIdsLoader = std::function<QCoro::Task<QStringList>()>;

// Whether `path` needs a signed-in user: it equals a protected prefix, or
// continues it with "/", or starts with a prefix that itself ends with "/"
// ("/browser/" covers "/browser/" and below, "/servers" does not cover
// "/serversX").
bool isProtectedPath(const QString& path);

// Where a signed-in user starts: the first saved server's browser, opened
// without connecting; "/servers" when there is none or the list fails.
QCoro::Task<QString> homeForSignedInUser(ServerIdsLoader loadServerIds);

// The app's redirect for one location under `status`; only the path counts,
// not the query. Nothing means stay.
QCoro::Task<std::optional<QString>> appRedirect(AuthStatus status, RouteLocation location,
                                                ServerIdsLoader loadServerIds);

// The router's redirect: reads the status once per evaluation.
RedirectFunction makeAppRedirect(std::function<AuthStatus()> readStatus, ServerIdsLoader loadServerIds);

} // namespace quorvanth
