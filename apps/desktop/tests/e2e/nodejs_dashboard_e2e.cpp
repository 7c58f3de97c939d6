// The Node.js dashboard through its route, over the real engine and the local
// sshd whose Node.js user has the stand-in node, npm and pm2: it detects the
// tools, lists a running script and stops it from its card.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/node_js_dashboard_wrapper.h"
#include "core/di/app_providers.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/app_routes.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_motion.h"
#include "e2e/real_engine_support.h"
#include "features/auth/providers/auth_provider.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/widgets/capabilities_badges.h"
#include "features/nodejs/widgets/process_card.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/transfers/repositories/transfers_box.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "support/local_processes.h"
#include "support/signed_in_notifier.h"

#include "bridge_generated/engine_lib.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::hostKeyFingerprint;
using quorvanth::testing::processRunning;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::SignedInNotifier;
using quorvanth::testing::SilentNotifications;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

// Walks one background script through the dashboard's whole path. The setup fills a container with
// substitutes, saves and connects a server, and starts the script. The router then opens the
// dashboard page for that server's id, and the test works on the page's widgets: it finds the
// script's card, clicks stop and confirms. The result is checked twice, in the local process table
// by pid and in the dashboard's cards. The overrides have to be in place before the first read
// from the container, and the server connected before the script is started through it.
TEST(NodeJsDashboardE2e, OpensThroughTheRouterListsAndStopsAProcess)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    const auto env = readRunningServersEnv();
    const QString home = env.at(QStringLiteral("HOME_NODE"));
    QTemporaryDir dir;
    auto boxes = std::make_shared<KeyValueBoxStore>(dir.filePath(QStringLiteral("boxes")));
    for (const char* box : {ServersBox::name, "settings", TransfersBox::name})
        boxes->openBox(QLatin1String(box));
    auto keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    useRealEngine(container, boxes, keychain);
    container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedInNotifier>());
    container.overrideWithValue(appNotificationsProvider,
                                std::make_shared<AppNotifications>(std::make_shared<SilentNotifications>()));
    container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider,
                                                   std::make_shared<NoTransferKeepAlive>());

    ServerModel s;
    // A fresh id on each run; the saved server, the started script and the route all refer to the
    // server by it.
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    s.name = QStringLiteral("Node sshd");
    s.protocol = Protocol::sftp;
    s.host = QStringLiteral("127.0.0.1");
    s.port = env.at(QStringLiteral("SSH_PORT")).toInt();
    s.username = env.at(QStringLiteral("USER_NODE"));
    // The key is trusted for this host and port before the connect below, as nobody is here to
    // accept it.
    runTask(realEngineApi()->trustHost(s.host, s.port, QStringLiteral("ssh"),
                                       hostKeyFingerprint(env.at(QStringLiteral("HOST_KEY_PUB")))));
    auto servers = container.read(serversProvider.ref());
    // The initial load of the servers is awaited first, so the add works on a loaded list.
    runTask(servers->future());
    std::optional<QString> passphrase;
    std::optional<QString> password = env.at(QStringLiteral("PASSWORD"));
    runTask(servers->addServer(s, std::move(passphrase), std::move(password)));
    runTask(container.read(serverConnectionManagerProvider.ref())->connect(s));

    // A script of the user's, running in the background before the dashboard opens.
    const QString script = home + QStringLiteral("/dashboard.js");
    {
        // The inner block closes the file, which flushes the script to disk before node is asked
        // to run it.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("console.log('up')\n");
    }
    runTask(
        container.read(processActionsProvider.ref())->startProcessNohup(home, std::nullopt, script, s.id));

    QWidget window;
    window.resize(1280, 800);
    window.show();
    new OverlayHost(&window);
    auto* bars = new SnackBarHost(&window, container.read(timerSourceProvider.ref()).get());
    auto router = container.read(appRouterProvider.ref());
    auto* view = new RouterView(router.get(), &window);
    view->setTransitionDuration(std::chrono::milliseconds(0));
    view->resize(window.size());
    view->show();
    router->go(AppRoutes::nodejsPath(s.id));

    // Set anew on each poll, so a page that the router has replaced is not kept. findChild
    // searches descendants and not the object itself, hence the second attempt with a cast of the
    // page.
    NodeJsDashboard* dashboard = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* wrapper =
            view->currentPage() ? view->currentPage()->findChild<NodeJsDashboardWrapper*>() : nullptr;
        if (!wrapper)
            wrapper = qobject_cast<NodeJsDashboardWrapper*>(view->currentPage());
        dashboard = wrapper ? wrapper->dashboard() : nullptr;
        return dashboard && dashboard->body().kind == DashboardBody::Kind::content;
    })) << (dashboard ? dashboard->errorMessage().toStdString() : "no dashboard");
    const auto* badges = dashboard->findChild<CapabilitiesBadges*>();
    ASSERT_NE(badges, nullptr);
    EXPECT_EQ(badges->badges().at(0)->caption(), "v20.11.0");
    EXPECT_EQ(badges->badges().at(2)->caption(), "5.3.1");

    // Searches the current cards on each call, because a rebuilt list may have replaced them. The
    // full path tells this script from other node processes that ps lists.
    const auto cardOfScript = [&]() -> ProcessCard* {
        for (ProcessCard* card : dashboard->cards()) {
            if (!card->process().pm2Name && card->process().script == script)
                return card;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return cardOfScript() != nullptr; }));
    ProcessCard* card = cardOfScript();
    // Copied before the click: the card may be gone by the time the pid is checked again.
    const qint64 pid = card->process().pid;
    // The pid comes from the server's listing, yet can be looked up locally because the server is
    // this same machine.
    ASSERT_TRUE(processRunning(pid));
    EXPECT_EQ(card->restartButton(), nullptr) << "a plain process cannot be restarted";

    card->stopButton()->click();
    QCoreApplication::sendPostedEvents();
    auto* confirm = qobject_cast<QVDialog*>(OverlayHost::of(&window)->topContent());
    ASSERT_NE(confirm, nullptr);
    // Answers the dialog directly with yes, which lets the stop go ahead.
    confirm->finish(true);
    ASSERT_TRUE(waitUntil([&] { return bars->isShowing(); }));
    // The message shows the bare file name, although the card's script is the full path.
    EXPECT_EQ(bars->currentMessage(), "Stopped dashboard.js");
    // The process may outlast the message, so its end is polled with a longer limit. A failed
    // EXPECT still lets the cleanup below run.
    EXPECT_TRUE(waitUntil([&] { return !processRunning(pid); }, 20000));
    // The list was rebuilt after the stop: the card goes.
    EXPECT_TRUE(waitUntil([&] { return cardOfScript() == nullptr; }));

    // The view holds a raw pointer to the router, and the router's local handle is released before
    // the window would delete its children. Deleting the view here ends that use first.
    delete view;
    // Without a running event loop, objects passed to deleteLater would linger; this deletes them
    // while the container still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The handler is set through a static call and would outlast this test's locals, so it is
    // cleared before they go.
    bridge::EngineLib::setLogHandler({});
    QFile::remove(script);
    QVMotion::setAnimationsEnabled(true);
}
