/*
 * Checks the app's route table alone and then together with the redirect and the refresh trigger
 * in a router. The table turns a location into a list of pages, the last being the one on top. In
 * the fixture the redirect reads `status` and `serverIds` at each evaluation, so a test changes
 * those fields first and then tells the trigger, which makes the router ask again. The last test
 * covers the helpers that choose between going, pushing and popping.
 */
#include "app/router/app_redirect.h"
#include "app/router/app_route_table.h"
#include "app/router/auth_refresh_trigger.h"
#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/route_table.h"
#include "core/router/router.h"

#include "core/router/router_test_support.h"

#include <QLabel>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The part of a page that can be compared and printed. The page's builder is a callable and is
// left out.
struct PageView
{
    QString name;
    PageTransition transition;
    friend bool operator==(const PageView&, const PageView&) = default;
    friend std::ostream& operator<<(std::ostream& os, const PageView& p)
    {
        return os << p.name.toStdString() << '/' << int(p.transition);
    }
};

std::vector<PageView> pagesOf(const QList<RoutePage>& pages)
{
    std::vector<PageView> views;
    for (const RoutePage& page : pages)
        views.push_back({page.match.name, page.transition});
    return views;
}

TEST(AppRouteTable, MapsTheAppLocations)
{
    using T = PageTransition;
    const RouteTable table(appRouteTable({}, test::errorLabel));
    // A nested route brings its parent along: "/servers/add" gives the server list with the add
    // page above it. "/servers/17" matches nothing, because only its "edit" child is a route.
    const QList<QPair<QString, std::vector<PageView>>> cases{
        {"/splash", {{"splash", T::fade}}},
        {"/", {{"home", T::fade}}},
        {"/login", {{"login", T::fade}}},
        {"/register", {{"register", T::fade}}},
        {"/forgot-password", {{"forgotPassword", T::fade}}},
        {"/servers", {{"servers", T::fade}}},
        {"/servers/add", {{"servers", T::fade}, {"add-server", T::slide}}},
        {"/servers/17/edit", {{"servers", T::fade}, {"edit-server", T::slide}}},
        {"/browser/17?autoConnect=false", {{"browser", T::fade}}},
        {"/nodejs/17", {{"nodejs", T::fade}}},
        {"/transfers", {{"transfers", T::fade}}},
        {"/settings", {{"settings", T::fade}}},
        {"/change-password", {{"changePassword", T::slide}}},
        {"/recovery-key-setup", {{"recoveryKeySetup", T::slide}}},
        {"/recover-with-key", {{"recoverWithKey", T::slide}}},
        {"/serversX", {}},
        {"/browser", {}},
        {"/servers/17", {}},
    };
    for (const auto& [location, expected] : cases) {
        SCOPED_TRACE(location.toStdString());
        const auto pages = table.match(RouteLocation::parse(location));
        // A failed match is turned into an empty list, which is how the last three cases state it.
        EXPECT_EQ(pages ? pagesOf(*pages) : std::vector<PageView>{}, expected);
    }
    // The path helper encodes the slash in "a/b" and the match decodes it again. Note that the
    // parameter is called "id" here but "serverId" on the browser route.
    const auto edit = table.match(RouteLocation::parse(AppRoutes::editServerPath("a/b")));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->constLast().match.pathParameter("id"), "a/b");
    const auto browser = table.match(RouteLocation::parse(AppRoutes::browserPath("17")));
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->constLast().match.pathParameter("serverId"), "17");
}

TEST(AppRouteTable, PlugsScreensInByNameAndFallsBackToTheErrorPage)
{
    const RouteTable table(appRouteTable({{AppRouteNames::splash, test::labelPage()}}, test::errorLabel));
    const auto build = [&table](const QString& location) {
        // Copied, because the match result is a temporary that is gone at the end of this
        // statement.
        const RoutePage page = table.match(RouteLocation::parse(location))->constLast();
        return std::unique_ptr<QWidget>(page.builder(page.match));
    };
    const auto splash = build("/splash");
    EXPECT_EQ(splash->objectName(), "splash");
    const auto login = build("/login?x=1");
    EXPECT_EQ(login->objectName(), "error");
    // The fallback text names the route and repeats the full location with its query.
    EXPECT_EQ(static_cast<QLabel*>(login.get())->text(), "no screen for route \"login\": /login?x=1");
}

// The app's routing as the root view wires it: the status source, the
// refresh trigger, the redirect with the saved servers, and the table.
class AppRouting : public ::testing::Test
{
protected:
    std::unique_ptr<Router> makeRouter()
    {
        RouterConfig config;
        config.routes = appRouteTable({}, test::errorLabel);
        config.errorPageBuilder = test::errorLabel;
        // Both lambdas capture the fixture and read its fields at call time, so a router must not
        // outlive the fixture. The tests keep it in a local variable for that.
        config.redirect = makeAppRedirect(
            [this] {
                // Counts how often the redirect asks for the status, which shows whether a refresh
                // took place.
                ++evaluations;
                return status;
            },
            [this] { return test::ready(serverIds); });
        return std::make_unique<Router>(std::move(config));
    }
    QString at(const Router& router) const { return router.currentLocation().toString(); }

    AuthStatus status = AuthStatus::unknown;
    QStringList serverIds{"A", "B"};
    int evaluations = 0;
};

TEST_F(AppRouting, FollowsTheSignInStatusOnlyWhenItChanges)
{
    auto router = makeRouter();
    // The trigger starts from the current status, so only a later, different one counts as a
    // change.
    AuthRefreshTrigger trigger(router.get(), status);
    EXPECT_EQ(at(*router), "/splash");

    // The field has to change before the trigger is told, since the redirect reads the field and
    // not the trigger's argument.
    status = AuthStatus::authenticated;
    trigger.setStatus(status);
    EXPECT_EQ(at(*router), "/browser/A?autoConnect=false");

    const int before = evaluations;
    trigger.setStatus(AuthStatus::authenticated); // a refreshed session
    EXPECT_EQ(evaluations, before);

    // Two pages are open at this point, so the failing `canPop` after the sign-out shows that
    // nothing of the old stack is left below the sign-in page.
    router->go(QStringLiteral("/servers/add"));
    status = AuthStatus::unauthenticated;
    trigger.setStatus(status);
    EXPECT_EQ(at(*router), "/login");
    EXPECT_FALSE(router->canPop());

    status = AuthStatus::authenticated;
    // Emptied before the trigger fires, so this sign-in leads to the server list and not to a
    // browser.
    serverIds.clear();
    trigger.setStatus(status);
    EXPECT_EQ(at(*router), "/servers");
}

TEST_F(AppRouting, SignedOutUserLeavesTheSplashForTheWelcomeScreen)
{
    auto router = makeRouter();
    AuthRefreshTrigger trigger(router.get(), status);
    status = AuthStatus::unauthenticated;
    trigger.setStatus(status);
    EXPECT_EQ(at(*router), "/");
    EXPECT_EQ(router->pages().constLast().match.name, "home");
}

TEST_F(AppRouting, NavigationHelpers)
{
    // No trigger is needed here, as the status is set before the router exists and does not change
    // afterwards.
    status = AuthStatus::authenticated;
    auto router = makeRouter();

    router->go(QStringLiteral("/servers/add"));
    // "/servers/add" had two pages, so a `canPop` of false proves that the stack was replaced and
    // not added to.
    goOrPush(*router, QStringLiteral("/settings"));
    EXPECT_EQ(at(*router), "/settings");
    EXPECT_FALSE(router->canPop());

    popOr(*router, QStringLiteral("/servers")); // nothing to pop: goes
    EXPECT_EQ(at(*router), "/servers");
    router->push(QStringLiteral("/transfers"));
    // Ending at "/servers" shows that the fallback "/settings" was ignored in favour of the page
    // below.
    popOr(*router, QStringLiteral("/settings")); // pops
    EXPECT_EQ(at(*router), "/servers");

    // The location carries no query, so auto-connect is on, unlike on the start page after a
    // sign-in.
    openServerAfterSetup(*router, QStringLiteral("17"));
    EXPECT_EQ(at(*router), "/browser/17");
    EXPECT_TRUE(AppRoutes::autoConnect(router->currentLocation()));
}

} // namespace
