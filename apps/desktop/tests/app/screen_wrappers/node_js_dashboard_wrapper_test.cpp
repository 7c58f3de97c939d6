// The way into the Node.js dashboard: the browser's Node.js entry replaces
// the route stack with the dashboard of its server, whose Back leads to that
// server's browser.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "app/screen_wrappers/node_js_dashboard_wrapper.h"
#include "core/layout/overlay_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/notification_backend.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "features/transfers/repositories/transfers_box.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"
#include "support/signed_in_notifier.h"

#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using quorvanth::testing::SignedInNotifier;

namespace {

// Stands in for the system's notifications: `init` answers false and `post` finishes without doing
// anything, so the test shows nothing on the desktop.
class NoNotifications final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};

// Accepts the wrapper either as the current page itself or as a widget anywhere inside it. The
// result is null when there is no page or the page holds no such widget.
template <class W> W* pageOf(RouterView& view)
{
    QWidget* page = view.currentPage();
    if (!page)
        return nullptr;
    if (auto* w = qobject_cast<W*>(page))
        return w;
    return page->findChild<W*>();
}

} // namespace

TEST(NodeJsDashboardRoute, BrowserEntryReplacesTheStackAndBackReturnsToTheBrowser)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    ServersContainer env;
    // Both boxes are opened before the router and the screens are made, so code that reaches for
    // them finds them open.
    env.boxes->openBox(QStringLiteral("settings"));
    env.boxes->openBox(QLatin1String(TransfersBox::name));
    // This override and the two below come before the first read from the container, so that
    // nothing is built from the real services.
    env.container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedInNotifier>());
    env.container.overrideWithValue(appNotificationsProvider,
                                    std::make_shared<AppNotifications>(std::make_shared<NoNotifications>()));
    env.container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider,
                                                       std::make_shared<NoTransferKeepAlive>());
    auto router = env.container.read(appRouterProvider.ref());
    auto servers = env.container.read(serversProvider.ref());
    // Waits for the initial load, so that the server is added to a list that is already there.
    runTask(servers->future());
    ServerModel s;
    s.id = QStringLiteral("s1");
    s.name = QStringLiteral("Files");
    s.host = QStringLiteral("files.example.com");
    s.port = 22;
    s.username = QStringLiteral("deploy");
    runTask(servers->addServer(s));

    QWidget window;
    window.resize(1280, 800);
    window.show();
    // The window is its parent and deletes it, hence no owner here.
    new OverlayHost(&window);
    // The view is a child of the window but also a local variable. Being declared after the
    // window, it is destroyed first and leaves the window's list of children, so it is not deleted
    // twice.
    RouterView view(router.get(), &window);
    view.setTransitionDuration(std::chrono::milliseconds(0));
    view.resize(window.size());
    view.show();

    router->go(QStringLiteral("/servers"));
    // Pushed on top of the server list to get a stack of two pages. The `canPop` check below
    // confirms this, which gives the later check for a replaced stack its meaning.
    router->push(QStringLiteral("/browser/s1?autoConnect=false"));
    ServersContainer::drainEvents();
    auto* browser = pageOf<FileBrowserScreenWrapper>(view);
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->screen(), nullptr);
    ASSERT_TRUE(router->canPop());

    // What the sidebar's Node.js entry runs.
    browser->screen()->params().onOpenNodeJs();
    ServersContainer::drainEvents();
    EXPECT_EQ(router->currentLocation().toString(), "/nodejs/s1");
    EXPECT_FALSE(router->canPop()) << "the stack was replaced";
    auto* dashboard = pageOf<NodeJsDashboardWrapper>(view);
    ASSERT_NE(dashboard, nullptr) << "the route shows the dashboard, not a missing-screen page";
    ASSERT_NE(dashboard->dashboard(), nullptr);
    EXPECT_EQ(dashboard->dashboard()->serverId(), "s1");

    // The button is found by its object name, so renaming it in the dashboard breaks this step.
    dashboard->dashboard()->findChild<QVIconButton*>(QStringLiteral("backButton"))->click();
    ServersContainer::drainEvents();
    // Only the path is compared, which leaves open whether Back adds a query.
    EXPECT_EQ(router->currentLocation().path(), "/browser/s1");
    EXPECT_NE(pageOf<FileBrowserScreenWrapper>(view), nullptr);
    // The switch is global, so it is turned on again for the tests that run later in this process.
    QVMotion::setAnimationsEnabled(true);
}
