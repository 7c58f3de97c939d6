/*
 * Checks what RouterView shows while the Router below it changes its stack: which pages are
 * visible, where they sit and how opaque they are. Each navigation starts a transition at once,
 * and the tests look at its first frame before calling finishTransition() to jump to the end. No
 * event loop runs in between, so the checks don't depend on timing. Building pages bumps a shared
 * counter, which shows whether a page was kept or built again.
 */
#include "core/router/router_view.h"

#include "core/router/router.h"

#include "core/router/router_test_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using namespace std::chrono_literals;

namespace {

// A page without an opacity effect is painted normally, so it counts as fully opaque.
double opacityOf(const QWidget* page)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(page->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// deleteLater() only posts an event, and no event loop runs here to deliver it. Sending the
// deferred deletes by hand, for all objects, makes QPointer checks on dropped pages meaningful.
void deleteDiscardedPages()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Members are destroyed in reverse order, so the view goes before the router it points to, and the
// counter its page builders write to goes last.
class RouterViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RouterConfig config;
        config.routes = {
            {"/", "home", test::labelPage(&builds), PageTransition::fade, {}},
            {"/a", "a", test::labelPage(&builds), PageTransition::fade, {}},
            {"/servers",
             "servers",
             test::labelPage(&builds),
             PageTransition::fade,
             {{"add", "add-server", test::labelPage(&builds), PageTransition::slide, {}}}},
        };
        config.errorPageBuilder = test::errorLabel;
        router = std::make_unique<Router>(std::move(config));
        view = std::make_unique<RouterView>(router.get());
        // The width matters to the tests: a page that slides in starts at x = 400, just past the
        // right edge.
        view->resize(400, 300);
        // A child widget reports isVisible() only while its parents are shown, so the view has to
        // be shown for the visibility checks.
        view->show();
    }

    QWidget* page(const char* key) const { return view->page(QString::fromUtf8(key)); }

    int builds = 0;
    std::unique_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

TEST_F(RouterViewTest, FadesTheNewPageInOverTheOldOne)
{
    // A QPointer turns null when its widget is deleted, which the last line uses to prove that the
    // old page went away.
    QPointer<QWidget> home = page("/");
    router->go(QStringLiteral("/a"));
    QWidget* a = page("/a");
    ASSERT_TRUE(view->isTransitionRunning());
    EXPECT_EQ(view->currentPage(), a);
    EXPECT_DOUBLE_EQ(opacityOf(a), 0.0);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(home->isVisible()); // still underneath while the new page fades in

    view->finishTransition();
    EXPECT_FALSE(view->isTransitionRunning());
    EXPECT_TRUE(a->isVisible());
    EXPECT_EQ(a->graphicsEffect(), nullptr); // fully opaque, nothing left to blend
    EXPECT_EQ(a->geometry(), view->rect());
    deleteDiscardedPages();
    EXPECT_TRUE(home.isNull()); // the stack no longer holds it
}

TEST_F(RouterViewTest, SlidesAChildPageInAboveItsParent)
{
    router->go(QStringLiteral("/servers"));
    view->finishTransition();
    QWidget* servers = page("/servers");
    // Taken after the list page was built, so opening the child may raise the count by exactly
    // one.
    const int built = builds;

    router->go(QStringLiteral("/servers/add"));
    QWidget* add = page("/servers/add");
    EXPECT_EQ(builds, built + 1); // the list page is kept, not rebuilt
    EXPECT_EQ(page("/servers"), servers);
    ASSERT_TRUE(view->isTransitionRunning());
    EXPECT_EQ(add->pos(), QPoint(400, 0));
    EXPECT_EQ(servers->pos(), QPoint(0, 0));
    EXPECT_TRUE(servers->isVisible());

    view->finishTransition();
    EXPECT_EQ(add->geometry(), view->rect());
    EXPECT_TRUE(add->isVisible());
    EXPECT_FALSE(servers->isVisible()); // alive below, hidden
}

TEST_F(RouterViewTest, GoingBackMovesTheTopPageOutAndRestoresThePageBelow)
{
    struct Case
    {
        const char* below;
        const char* top;
        bool pushed;
    };
    // Covers both ways to put a page on top: going to a child route, which brings its parent
    // along, and pushing an unrelated page. Popping has to look the same for both.
    for (const Case& c : {Case{"/servers", "/servers/add", false}, Case{"/", "/a", true}}) {
        SCOPED_TRACE(c.top);
        router->go(QString::fromUtf8(c.below));
        view->finishTransition();
        QWidget* below = view->currentPage();
        if (c.pushed)
            router->push(QString::fromUtf8(c.top));
        else
            router->go(QString::fromUtf8(c.top));
        view->finishTransition();
        QPointer<QWidget> top = view->currentPage();
        // The changed text marks this very widget; a rebuilt page would show its location again.
        // The cast holds because labelPage builds QLabels.
        static_cast<QLabel*>(below)->setText(QStringLiteral("state kept"));
        const int built = builds;

        router->pop();
        ASSERT_TRUE(view->isTransitionRunning());
        EXPECT_EQ(view->currentPage(), below);
        EXPECT_TRUE(below->isVisible());
        EXPECT_TRUE(top->isVisible()); // leaving from where it was
        EXPECT_EQ(top->pos(), QPoint(0, 0));
        EXPECT_DOUBLE_EQ(opacityOf(top), 1.0);

        view->finishTransition();
        EXPECT_TRUE(below->isVisible());
        EXPECT_EQ(below->geometry(), view->rect());
        EXPECT_EQ(static_cast<QLabel*>(below)->text(), "state kept");
        EXPECT_EQ(builds, built);
        deleteDiscardedPages();
        EXPECT_TRUE(top.isNull());
    }
}

TEST_F(RouterViewTest, ANavigationDuringATransitionFinishesItFirst)
{
    router->go(QStringLiteral("/servers"));
    router->go(QStringLiteral("/servers/add"));
    QWidget* servers = page("/servers");
    // The second go came while "/servers" was still fading in. With its effect gone, that fade was
    // brought to its end before the slide began.
    EXPECT_EQ(servers->graphicsEffect(), nullptr);
    EXPECT_EQ(page("/servers/add")->pos(), QPoint(400, 0));
    view->finishTransition();
    EXPECT_EQ(page("/servers/add")->pos(), QPoint(0, 0));
}

TEST_F(RouterViewTest, ErrorPagesAndZeroDurationShowAtOnce)
{
    router->go(QStringLiteral("/missing"));
    // An error page has the transition none, so it is in place as soon as go returns.
    EXPECT_FALSE(view->isTransitionRunning());
    EXPECT_EQ(static_cast<QLabel*>(view->currentPage())->text(), "no routes for location: /missing");
    EXPECT_TRUE(view->currentPage()->isVisible());

    // "/a" is set to fade, so only the zero duration can make it appear at once.
    view->setTransitionDuration(0ms);
    router->go(QStringLiteral("/a"));
    EXPECT_FALSE(view->isTransitionRunning());
    EXPECT_TRUE(page("/a")->isVisible());
    EXPECT_EQ(page("/a")->graphicsEffect(), nullptr);
}

} // namespace
