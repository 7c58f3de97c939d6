/*
 * Decides where a navigation should go, given the sign-in state and the requested path. An empty
 * result lets the navigation stand; a path replaces it. While the state is unknown everything
 * waits on the splash path, and once it is known the splash, home and login paths send a signed-in
 * user to a start page chosen from the server list.
 */
#include "app/router/app_redirect.h"

#include "core/router/app_routes.h"

#include <QStringView>

#include <array>

namespace quorvanth {

namespace {

const QString splashPath = QStringLiteral("/splash");
const QString homePath = QStringLiteral("/");
const QString loginPath = QStringLiteral("/login");
const QString serversPath = QStringLiteral("/servers");

} // namespace

bool isProtectedPath(const QString& path)
{
    static const std::array<QString, 6> prefixes{
        QStringLiteral("/servers"),         QStringLiteral("/browser/"),
        QStringLiteral("/nodejs/"),         QStringLiteral("/transfers"),
        QStringLiteral("/change-password"), QStringLiteral("/recovery-key-setup"),
    };
    for (const QString& prefix : prefixes) {
        // The added slash keeps matches to whole segments: "/servers/7" is protected,
        // "/serversold" is not.
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return true;
        // Entries that already end in a slash need this test, since the one above would look for
        // "/browser//".
        if (prefix.endsWith(QLatin1Char('/')) && path.startsWith(prefix))
            return true;
    }
    return false;
}

QCoro::Task<QString> homeForSignedInUser(ServerIdsLoader loadServerIds)
{
    QStringList ids;
    try {
        // An empty loader leaves the list empty, which leads to the servers page as well.
        if (loadServerIds)
            ids = co_await loadServerIds();
    } catch (...) {
        // Without the list the user still gets somewhere useful.
        co_return serversPath;
    }
    if (ids.isEmpty())
        co_return serversPath;
    co_return AppRoutes::browserPath(ids.constFirst()) + QStringLiteral("?autoConnect=false");
}

// The parameters are taken by value because the coroutine may still use them after its caller has
// returned.
QCoro::Task<std::optional<QString>> appRedirect(AuthStatus status, RouteLocation location,
                                                ServerIdsLoader loadServerIds)
{
    const QString path = location.path();
    if (status == AuthStatus::unknown) {
        if (path == splashPath)
            co_return std::nullopt;
        co_return splashPath;
    }
    const bool signedIn = status == AuthStatus::authenticated;
    if (path == splashPath) {
        if (!signedIn)
            co_return homePath;
        co_return co_await homeForSignedInUser(std::move(loadServerIds));
    }
    if (!signedIn) {
        if (isProtectedPath(path))
            co_return loginPath;
        co_return std::nullopt;
    }
    // The targets returned here are neither of these two paths, so the redirect does not repeat
    // itself.
    if (path == homePath || path == loginPath)
        co_return co_await homeForSignedInUser(std::move(loadServerIds));
    co_return std::nullopt;
}

RedirectFunction makeAppRedirect(std::function<AuthStatus()> readStatus, ServerIdsLoader loadServerIds)
{
    // The status is read anew on each call, so a sign-in or sign-out counts from the next
    // navigation.
    return [readStatus = std::move(readStatus), loadServerIds = std::move(loadServerIds)](
               const RouteLocation& location) { return appRedirect(readStatus(), location, loadServerIds); };
}

} // namespace quorvanth
