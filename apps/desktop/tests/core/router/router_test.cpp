/*
 * Drives Router through go, push, pop and refresh and checks the page stack, the current location
 * and the error pages that result. The fixture's redirect callback answers from tables the test
 * fills in, throws, or hands out an answer that the test resolves later. Answers given at once
 * complete inside the navigation call, and held ones inside resolve(), so the checks follow
 * directly without an event loop. The later tests use held answers to show which navigation wins
 * when another call, or the router's destruction, comes first.
 */
#include "core/router/router.h"

#include "core/router/router_test_support.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

using namespace quorvanth;
using quorvanth::test::ManualAnswer;

namespace {

using Answer = ManualAnswer<std::optional<QString>>;

// The third field, the page builder, is left empty because these tests look at the stack and never
// build a widget. Child paths are relative to their parent: "add" under "/servers" matches
// "/servers/add".
QList<RouteDefinition> testRoutes()
{
    return {
        {"/", "home", {}, PageTransition::fade, {}},
        {"/a", "a", {}, PageTransition::fade, {}},
        {"/b", "b", {}, PageTransition::fade, {}},
        {"/servers",
         "servers",
         {},
         PageTransition::fade,
         {
             {"add", "add-server", {}, PageTransition::slide, {}},
             {":id/edit", "edit-server", {}, PageTransition::slide, {}},
         }},
        {"/item/:id", "item", {}, PageTransition::fade, {}},
    };
}

// The stack's page keys from the bottom page to the top one.
QStringList keys(const Router& router)
{
    QStringList result;
    for (const RoutePage& page : router.pages())
        result.append(page.key);
    return result;
}

// The stack's route names, bottom to top.
QStringList names(const Router& router)
{
    QStringList result;
    for (const RoutePage& page : router.pages())
        result.append(page.match.name);
    return result;
}

// A router whose redirect answers from a table of paths, synchronously, or
// waits for the test when the table says so.
class RouterTest : public ::testing::Test
{
protected:
    // The callback captures the fixture and reads its tables at each call, so a test can change
    // the redirects after the router was made. Construction already runs it once for the initial
    // location.
    std::unique_ptr<Router> makeRouter(QString initial = QStringLiteral("/"))
    {
        RouterConfig config;
        config.routes = testRoutes();
        config.initialLocation = initial;
        config.redirect = [this](const RouteLocation& location) -> QCoro::Task<std::optional<QString>> {
            ++evaluations;
            const QString path = location.path();
            // Each evaluation makes a new answer and replaces the path's entry in `pending`. A
            // test that needs an earlier answer must copy its pointer before the path is evaluated
            // again.
            if (waitFor.contains(path)) {
                auto answer = std::make_shared<Answer>();
                pending[path] = answer;
                return test::awaitAnswer(answer);
            }
            // The lambda is no coroutine itself, so this exception leaves the call directly and
            // does not travel inside a task.
            if (failFor == path)
                throw std::runtime_error("status store gone");
            return test::ready(redirects.count(path) ? std::optional(redirects.at(path)) : std::nullopt);
        };
        return std::make_unique<Router>(std::move(config));
    }

    std::map<QString, QString> redirects;
    QSet<QString> waitFor;
    QString failFor;
    std::map<QString, std::shared_ptr<Answer>> pending;
    // Counts each call of the redirect, whether it then waits, throws or answers.
    int evaluations = 0;
};

TEST_F(RouterTest, StartsAtTheInitialLocation)
{
    auto router = makeRouter(QStringLiteral("/a"));
    EXPECT_EQ(router->currentLocation().toString(), "/a");
    EXPECT_FALSE(router->canPop());
}

TEST_F(RouterTest, MatchesLocationsToPageStacks)
{
    struct Case
    {
        QString location;
        QStringList names;
        QStringList keys;
        QHash<QString, QString> parameters;
    };
    // A nested route stacks its parent's page below its own, and only the top key carries the
    // query: "/servers/7/edit?x=1" gives "/servers" and "/servers/7/edit?x=1". An encoded slash
    // stays inside one parameter, so "/item/a%2Fb" has the id "a/b". "/servers/7" fails because
    // ":id/edit" needs both segments.
    const QList<Case> cases{
        {"/", {"home"}, {"/"}, {}},
        {"/servers", {"servers"}, {"/servers"}, {}},
        {"/servers/", {"servers"}, {"/servers/"}, {}},
        {"/servers/add", {"servers", "add-server"}, {"/servers", "/servers/add"}, {}},
        {"/servers/7/edit?x=1",
         {"servers", "edit-server"},
         {"/servers", "/servers/7/edit?x=1"},
         {{"id", "7"}}},
        {"/item/a%2Fb", {"item"}, {"/item/a%2Fb"}, {{"id", "a/b"}}},
        // No match: the error page alone.
        {"/nope", {""}, {}, {}},
        {"/servers/7", {""}, {}, {}},
        {"/item/", {""}, {}, {}},
        {"//servers", {""}, {}, {}},
        {"/Servers", {""}, {}, {}},
        {"a", {""}, {}, {}},
    };
    // One router serves all cases in turn, so each go must also replace whatever stack the case
    // before left behind.
    auto router = makeRouter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        router->go(c.location);
        EXPECT_EQ(names(*router), c.names);
        // Cases without a match list no keys, which here means that the key is not compared.
        if (!c.keys.isEmpty()) {
            EXPECT_EQ(keys(*router), c.keys);
        }
        EXPECT_EQ(router->pages().constLast().match.pathParameters, c.parameters);
        // The location is kept as asked even when it matches nothing.
        EXPECT_EQ(router->currentLocation(), RouteLocation::parse(c.location));
    }
}

TEST_F(RouterTest, UnmatchedLocationShowsTheErrorPageWithoutTransition)
{
    auto router = makeRouter();
    router->go(QStringLiteral("/x?y=1"));
    ASSERT_EQ(router->pages().size(), 1);
    const RoutePage& page = router->pages().constFirst();
    EXPECT_EQ(page.match.error, "no routes for location: /x?y=1");
    EXPECT_EQ(page.transition, PageTransition::none);
}

TEST_F(RouterTest, GoPushPopAndCanPopKeepTheStack)
{
    auto router = makeRouter();
    QStringList seen;
    // Connected after construction, so the initial location is not among the seen ones.
    QObject::connect(router.get(), &Router::locationChanged,
                     [&seen](const RouteLocation& location) { seen.append(location.toString()); });

    router->go(QStringLiteral("/servers/add"));
    EXPECT_EQ(names(*router), QStringList({"servers", "add-server"}));
    EXPECT_TRUE(router->canPop());

    router->pop();
    EXPECT_EQ(names(*router), QStringList({"servers"}));
    EXPECT_EQ(router->currentLocation().toString(), "/servers");
    EXPECT_FALSE(router->canPop());
    router->pop(); // nothing below: stays
    EXPECT_EQ(names(*router), QStringList({"servers"}));

    router->push(QStringLiteral("/item/3"));
    router->push(QStringLiteral("/servers/add")); // only the top page of a pushed location
    EXPECT_EQ(names(*router), QStringList({"servers", "item", "add-server"}));
    router->push(QStringLiteral("/servers/add")); // a push is always a new page
    EXPECT_EQ(router->pages().size(), 4);
    // Keys tell pages apart, so two pages of the same location on one stack need different ones.
    EXPECT_NE(router->pages().at(2).key, router->pages().at(3).key);

    // The first pop uncovers the other "/servers/add" page and so announces nothing; the second
    // reaches "/item/3" and is announced.
    router->pop();
    router->pop();
    EXPECT_EQ(router->currentLocation().toString(), "/item/3");

    router->go(QStringLiteral("/a"));
    EXPECT_EQ(names(*router), QStringList({"a"}));
    EXPECT_FALSE(router->canPop());

    // Only changes of location are announced; a second page of the same
    // location is not one.
    EXPECT_EQ(seen, QStringList({"/servers/add", "/servers", "/item/3", "/servers/add", "/item/3", "/a"}));
}

TEST_F(RouterTest, FollowsAtMostFiveRedirectsInARow)
{
    for (int hops : {5, 6}) {
        SCOPED_TRACE(hops);
        redirects.clear();
        QString from = QStringLiteral("/start");
        for (int i = 1; i <= hops; ++i) {
            // The last hop leads to "/a", the others to numbered stops. Five hops run /start, /r1,
            // /r2, /r3, /r4, /a; six add /r5 before /a.
            const QString to = i == hops ? QStringLiteral("/a") : QStringLiteral("/r%1").arg(i);
            redirects[from] = to;
            from = to;
        }
        // Starts at "/b", away from the chain, so arriving at "/a" can only come from following
        // it.
        auto router = makeRouter(QStringLiteral("/b"));
        router->go(QStringLiteral("/start"));
        if (hops == 5) {
            EXPECT_EQ(router->currentLocation().toString(), "/a");
            continue;
        }
        // The sixth redirect is not followed, but its target still ends the chain in the message.
        ASSERT_EQ(names(*router), QStringList({""}));
        EXPECT_EQ(router->pages().constFirst().match.error,
                  "too many redirects (more than 5): /start => /r1 => /r2 => /r3 => /r4 => /r5 => /a");
    }
}

TEST_F(RouterTest, RedirectToTheSameLocationStays)
{
    // A redirect onto the location itself counts as staying. Followed like any other, it would run
    // into the limit and end on the error page.
    redirects[QStringLiteral("/a")] = QStringLiteral("/a");
    auto router = makeRouter(QStringLiteral("/a"));
    EXPECT_EQ(names(*router), QStringList({"a"}));
}

TEST_F(RouterTest, AFailingRedirectShowsTheErrorPage)
{
    failFor = QStringLiteral("/a");
    // Starts at "/", which does not fail, so the error comes from the navigation and not from
    // construction.
    auto router = makeRouter();
    router->go(QStringLiteral("/a"));
    ASSERT_EQ(names(*router), QStringList({""}));
    EXPECT_EQ(router->pages().constFirst().match.error, "redirect failed for location /a: status store gone");
}

TEST_F(RouterTest, ALaterNavigationWinsOverAPendingRedirect)
{
    waitFor = {QStringLiteral("/a")};
    auto router = makeRouter(QStringLiteral("/b"));
    // Returns while the answer is still open; until it comes, the old location stays current.
    router->go(QStringLiteral("/a"));
    EXPECT_TRUE(router->isNavigating());
    EXPECT_EQ(router->currentLocation().toString(), "/b");

    // This redirect is answered at once, so the newer navigation is complete before the older
    // answer arrives.
    router->go(QStringLiteral("/servers"));
    EXPECT_EQ(router->currentLocation().toString(), "/servers");

    pending.at("/a")->resolve(QStringLiteral("/item/1")); // late: dropped
    EXPECT_EQ(router->currentLocation().toString(), "/servers");
    EXPECT_FALSE(router->isNavigating());
}

TEST_F(RouterTest, PopDropsAPendingNavigation)
{
    waitFor = {QStringLiteral("/a")};
    auto router = makeRouter(QStringLiteral("/servers/add"));
    router->push(QStringLiteral("/a"));
    // One pop does two things: it drops the waiting push of "/a" and takes "add-server" off the
    // stack. The answer that follows would allow the push, so a navigation still alive would put
    // "a" on top.
    router->pop();
    EXPECT_EQ(router->currentLocation().toString(), "/servers");
    pending.at("/a")->resolve(std::nullopt);
    EXPECT_EQ(names(*router), QStringList({"servers"}));
}

TEST_F(RouterTest, RefreshRerunsTheRedirectForTheCurrentLocation)
{
    auto router = makeRouter(QStringLiteral("/servers/add"));
    // Taken after construction, which has already evaluated the initial location.
    const int before = evaluations;
    router->refresh(); // the redirect still lets it stay: the stack is kept
    EXPECT_EQ(evaluations, before + 1);
    EXPECT_EQ(names(*router), QStringList({"servers", "add-server"}));

    redirects[QStringLiteral("/servers/add")] = QStringLiteral("/a");
    router->refresh();
    EXPECT_EQ(names(*router), QStringList({"a"}));
}

TEST_F(RouterTest, RefreshRestartsAPendingNavigation)
{
    waitFor = {QStringLiteral("/a")};
    auto router = makeRouter(QStringLiteral("/b"));
    router->push(QStringLiteral("/a"));
    // Kept because the refresh replaces the entry in `pending` with a new answer.
    auto first = pending.at("/a");

    router->refresh();
    auto second = pending.at("/a");
    ASSERT_NE(first, second);
    first->resolve(QStringLiteral("/servers")); // stale
    EXPECT_EQ(router->currentLocation().toString(), "/b");
    second->resolve(std::nullopt);
    // The restarted navigation is still a push: "b" remains below "a", where a go would have left
    // "a" alone.
    EXPECT_EQ(names(*router), QStringList({"b", "a"}));
}

TEST_F(RouterTest, PopRunsTheRedirectOnTheRevealedPage)
{
    auto router = makeRouter(QStringLiteral("/b"));
    router->push(QStringLiteral("/a"));
    // Added only after "/b" was entered, so just a fresh evaluation on pop can find it. Its target
    // then replaces the stack.
    redirects[QStringLiteral("/b")] = QStringLiteral("/servers");
    router->pop();
    EXPECT_EQ(names(*router), QStringList({"servers"}));
}

TEST_F(RouterTest, ARouterDestroyedDuringARedirectIgnoresTheAnswer)
{
    waitFor = {QStringLiteral("/a")};
    auto router = makeRouter(QStringLiteral("/a"));
    // The test's own share keeps the answer alive after the router is gone, so it can still be
    // resolved.
    auto answer = pending.at("/a");
    router.reset();
    answer->resolve(QStringLiteral("/b")); // must not touch the freed router
    SUCCEED();
}

} // namespace
