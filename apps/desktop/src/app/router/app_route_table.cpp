/*
 * Turns the rows of the route table into route definitions, pairing each row's name with a page
 * builder from the given screens. A row without a screen still becomes a route, with a builder
 * that shows the missing-screen page. Names that found their screen are collected on the way, and
 * the check after the table reports the keys left over.
 */
#include "app/router/app_route_table.h"

#include "core/utils/log_categories.h"

#include <QDebug>
#include <QSet>

namespace quorvanth {

namespace {

struct RouteRow
{
    const char* path;
    QLatin1StringView name;
    PageTransition transition;
};

} // namespace

QList<RouteDefinition> appRouteTable(const QHash<QString, PageBuilder>& screens,
                                     const ErrorPageBuilder& missingScreen)
{
    namespace N = AppRouteNames;
    using T = PageTransition;

    QSet<QString> used;
    // Children are passed as finished definitions, so nested rows have already marked their names
    // as used when the parent row is built.
    auto route = [&](const RouteRow& row, QList<RouteDefinition> children = {}) {
        const QString name(row.name);
        RouteDefinition definition{
            QString::fromLatin1(row.path), name, {}, row.transition, std::move(children)};
        // An empty builder under the right name counts as no screen.
        if (const auto it = screens.constFind(name); it != screens.cend() && *it) {
            definition.builder = *it;
            used.insert(name);
        } else {
            // Name and error builder are captured by value, since the definition outlives this
            // call.
            definition.builder = [missingScreen, name](const RouteMatch& match) -> QWidget* {
                if (!missingScreen)
                    return nullptr;
                return missingScreen(
                    QStringLiteral("no screen for route \"%1\": %2").arg(name, match.location.toString()));
            };
        }
        return definition;
    };

    QList<RouteDefinition> table{
        route({"/splash", N::splash, T::fade}),
        route({"/", N::home, T::fade}),
        route({"/login", N::login, T::fade}),
        route({"/register", N::registration, T::fade}),
        route({"/forgot-password", N::forgotPassword, T::fade}),
        route({"/servers", N::servers, T::fade},
              {
                  route({"add", N::addServer, T::slide}),
                  route({":id/edit", N::editServer, T::slide}),
              }),
        route({"/browser/:serverId", N::browser, T::fade}),
        route({"/nodejs/:serverId", N::nodejs, T::fade}),
        route({"/transfers", N::transfers, T::fade}),
        route({"/settings", N::settings, T::fade}),
        route({"/change-password", N::changePassword, T::slide}),
        route({"/recovery-key-setup", N::recoveryKeySetup, T::slide}),
        route({"/recover-with-key", N::recoverWithKey, T::slide}),
    };

    // A misspelt name would otherwise leave its screen silently unreachable.
    for (auto it = screens.cbegin(); it != screens.cend(); ++it) {
        // For example, a screen stored under "addServer" is reported, because that route's name is
        // "add-server".
        if (!used.contains(it.key()))
            qCWarning(qvApp, "no route named \"%s\" for a given screen", qPrintable(it.key()));
    }
    return table;
}

} // namespace quorvanth
