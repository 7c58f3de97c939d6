/*
 * Checks what the redirect answers for a sign-in status, a location and a list of saved server
 * ids: a target location, or an empty optional that means the user stays. The `redirect` helper
 * runs the coroutine to its end, so the tables can state plain expected values against a fixed
 * list of two servers. Separate tests vary the loader instead, with an empty, a failing or a late
 * list. The last two tests cover the `AppRoutes` helpers that read the auto-connect flag and build
 * paths from ids.
 */
#include "app/router/app_redirect.h"
#include "core/router/app_routes.h"

#include "core/router/router_test_support.h"

#include <QCoro/QCoroTask>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;

namespace {

// The ids are captured by value, so the loader can be called more than once and after this
// function has returned.
ServerIdsLoader savedServers(QStringList ids)
{
    return [ids] { return test::ready(ids); };
}

ServerIdsLoader failingServers()
{
    return []() -> QCoro::Task<QStringList> {
        // The `co_return` below makes this lambda a coroutine, so the exception is kept in the
        // task and surfaces when the task is awaited. Without it the lambda would be an ordinary
        // function that throws at the call itself.
        throw std::runtime_error("box closed");
        co_return {};
    };
}

std::optional<QString> redirect(AuthStatus status, const QString& location, ServerIdsLoader loader)
{
    // `waitFor` runs an event loop until the task has finished, which lets a plain test compare
    // the result.
    return QCoro::waitFor(appRedirect(status, RouteLocation::parse(location), std::move(loader)));
}

struct RedirectCase
{
    AuthStatus status;
    const char* location;
    // Empty means no redirect. That differs from a redirect to the same location, and the
    // comparison keeps the two apart.
    std::optional<QString> expected;
};

// GoogleTest uses this to print a parameter. The status appears as its number.
std::ostream& operator<<(std::ostream& os, const RedirectCase& c)
{
    return os << int(c.status) << ' ' << c.location;
}

class AppRedirectTable : public ::testing::TestWithParam<RedirectCase>
{
};

TEST_P(AppRedirectTable, AnswersTheTargetOrStays)
{
    const RedirectCase& c = GetParam();
    EXPECT_EQ(redirect(c.status, QString::fromUtf8(c.location), savedServers({"A", "B"})), c.expected);
}

const std::optional<QString> stay;
// The first of the two ids in the table's list decides the start page, hence A and not B.
const QString start = QStringLiteral("/browser/A?autoConnect=false");
constexpr auto unknown = AuthStatus::unknown;
constexpr auto signedIn = AuthStatus::authenticated;
constexpr auto signedOut = AuthStatus::unauthenticated;

// While the status is unknown, every location in this table except the splash itself is sent
// there, even one like "/nope". The query plays no part in recognising the splash.
INSTANTIATE_TEST_SUITE_P(Unknown, AppRedirectTable,
                         ::testing::Values(RedirectCase{unknown, "/", "/splash"},
                                           RedirectCase{unknown, "/splash", stay},
                                           RedirectCase{unknown, "/splash?from=x", stay},
                                           RedirectCase{unknown, "/browser/A?autoConnect=false", "/splash"},
                                           RedirectCase{unknown, "/login", "/splash"},
                                           RedirectCase{unknown, "/nope", "/splash"}));

// The protected routes are recognised by whole, decoded segments: "/serversX" stays, while
// "/serv%65rs" decodes to "/servers" and needs a sign-in. A bare "/browser" stays, but "/browser/"
// with its empty id segment does not.
INSTANTIATE_TEST_SUITE_P(
    SignedOut, AppRedirectTable,
    ::testing::Values(
        RedirectCase{signedOut, "/splash", "/"}, RedirectCase{signedOut, "/", stay},
        RedirectCase{signedOut, "/login", stay}, RedirectCase{signedOut, "/settings", stay},
        RedirectCase{signedOut, "/recover-with-key", stay}, RedirectCase{signedOut, "/register", stay},
        RedirectCase{signedOut, "/browser/A", "/login"},
        RedirectCase{signedOut, "/browser/anything?autoConnect=false", "/login"},
        RedirectCase{signedOut, "/browser/", "/login"}, RedirectCase{signedOut, "/browser", stay},
        RedirectCase{signedOut, "/servers", "/login"}, RedirectCase{signedOut, "/servers/", "/login"},
        RedirectCase{signedOut, "/servers/add", "/login"}, RedirectCase{signedOut, "/serversX", stay},
        RedirectCase{signedOut, "/serv%65rs", "/login"}, RedirectCase{signedOut, "/nodejs/A", "/login"},
        RedirectCase{signedOut, "/transfers", "/login"}, RedirectCase{signedOut, "/transfers/x", "/login"},
        RedirectCase{signedOut, "/transfersX", stay}, RedirectCase{signedOut, "/change-password", "/login"},
        RedirectCase{signedOut, "/recovery-key-setup", "/login"}));

// Only the splash, the welcome page and the sign-in page lead a signed-in user to the start page
// here. "/register" stays, so signing in there does not by itself move the user away.
INSTANTIATE_TEST_SUITE_P(SignedIn, AppRedirectTable,
                         ::testing::Values(RedirectCase{signedIn, "/splash", start},
                                           RedirectCase{signedIn, "/", start},
                                           RedirectCase{signedIn, "/login", start},
                                           RedirectCase{signedIn, "/login?next=/x", start},
                                           RedirectCase{signedIn, "/register", stay},
                                           RedirectCase{signedIn, "/forgot-password", stay},
                                           RedirectCase{signedIn, "/recover-with-key", stay},
                                           RedirectCase{signedIn, "/servers", stay},
                                           RedirectCase{signedIn, "/browser/B", stay},
                                           RedirectCase{signedIn, "/nope", stay}));

TEST(AppRedirect, StartPageOfASignedInUser)
{
    struct Case
    {
        const char* name;
        ServerIdsLoader loader;
        QString expected;
    };
    // A failing list counts as an empty one and leads to "/servers". In the last case "a/b?c" has
    // to become "a%2Fb%3Fc", or the slash would start a new segment and the question mark a query.
    const QList<Case> cases{
        {"two servers", savedServers({"A", "B"}), "/browser/A?autoConnect=false"},
        {"none", savedServers({}), "/servers"},
        {"failing list", failingServers(), "/servers"},
        {"id with reserved characters", savedServers({"a/b?c"}), "/browser/a%2Fb%3Fc?autoConnect=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each loader runs twice, once directly and once through the redirect, so both ways must
        // agree on the start page.
        EXPECT_EQ(QCoro::waitFor(homeForSignedInUser(c.loader)), c.expected);
        EXPECT_EQ(redirect(AuthStatus::authenticated, "/splash", c.loader), c.expected);
    }
}

TEST(AppRedirect, WaitsForTheServerListBeforeAnswering)
{
    // Shared between the test and the loader's lambda, so the answer can be given after the
    // redirect has already started to wait for it.
    auto list = std::make_shared<test::ManualAnswer<QStringList>>();
    auto task = appRedirect(AuthStatus::authenticated, RouteLocation::parse("/"),
                            [list] { return test::awaitAnswer(list); });
    EXPECT_FALSE(task.isReady());
    list->resolve({"7"});
    EXPECT_EQ(QCoro::waitFor(task), "/browser/7?autoConnect=false");
}

TEST(AppRoutes, AutoConnectIsFalseOnlyForExactlyFalse)
{
    // The value is compared after percent-decoding and with case: "fals%65" is "false", but
    // "false%20" ends in a space and so leaves auto-connect on. Of repeated keys the last one
    // counts.
    const QList<QPair<QString, bool>> cases{
        {"/browser/1", true},
        {"/browser/1?autoConnect=false", false},
        {"/browser/1?autoConnect=fals%65", false},
        {"/browser/1?autoConnect=False", true},
        {"/browser/1?autoConnect=0", true},
        {"/browser/1?autoConnect=", true},
        {"/browser/1?autoConnect", true},
        {"/browser/1?autoConnect=false%20", true},
        {"/browser/1?autoConnect=true&autoConnect=false", false},
        {"/browser/1?autoConnect=false&autoConnect=true", true},
    };
    for (const auto& [location, expected] : cases)
        EXPECT_EQ(AppRoutes::autoConnect(RouteLocation::parse(location)), expected) << location.toStdString();
}

TEST(AppRoutes, PathsCarryTheIdAsOneSegment)
{
    EXPECT_EQ(AppRoutes::browserPath("1712345678901"), "/browser/1712345678901");
    EXPECT_EQ(AppRoutes::editServerPath("42"), "/servers/42/edit");
    EXPECT_EQ(AppRoutes::nodejsPath("42"), "/nodejs/42");
    const QString odd = QStringLiteral("a/b c?d#é");
    // Parsing the built path must give the id back unchanged, as one segment, in spite of its
    // slash, space, question mark, hash and accent.
    EXPECT_EQ(RouteLocation::parse(AppRoutes::nodejsPath(odd)).segments(), QStringList({"nodejs", odd}));
}

} // namespace
