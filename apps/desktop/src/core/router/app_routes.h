#pragma once

#include <QString>

namespace quorvanth {

class RouteLocation;

// Where signing in and adding a server start.
inline const QString kLoginPath = QStringLiteral("/login");
inline const QString kAddServerPath = QStringLiteral("/servers/add");

// Paths of the screens that take a server id. The id is one path segment:
// characters outside the URL's unreserved set are percent-encoded, so the
// router hands back the id exactly as given.
class AppRoutes
{
public:
    static QString browserPath(const QString& serverId);
    static QString editServerPath(const QString& serverId);
    static QString nodejsPath(const QString& serverId);

    // Whether the browser connects on its own: only an "autoConnect" query
    // parameter of exactly "false" stops it.
    static bool autoConnect(const RouteLocation& location);
};

} // namespace quorvanth
