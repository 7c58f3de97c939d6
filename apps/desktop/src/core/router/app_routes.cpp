/*
 * Joins fixed route texts with a percent-encoded server id, and reads back one query flag from a
 * parsed location.
 */
#include "core/router/app_routes.h"

#include "core/router/route_location.h"

#include <QUrl>

namespace quorvanth {

namespace {

QString segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString AppRoutes::browserPath(const QString& serverId)
{
    return QStringLiteral("/browser/") + segment(serverId);
}

QString AppRoutes::editServerPath(const QString& serverId)
{
    return QStringLiteral("/servers/") + segment(serverId) + QStringLiteral("/edit");
}

QString AppRoutes::nodejsPath(const QString& serverId)
{
    return QStringLiteral("/nodejs/") + segment(serverId);
}

bool AppRoutes::autoConnect(const RouteLocation& location)
{
    // A missing parameter is nullopt, which differs from "false", so the answer is true; "0" and
    // "False" give true as well.
    return location.queryParameter(QStringLiteral("autoConnect")) != QStringLiteral("false");
}

} // namespace quorvanth
