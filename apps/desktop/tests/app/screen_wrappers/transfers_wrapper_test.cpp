/*
 * Checks the transfers page against a real transfer queue whose engine is scripted, so transfers
 * stay unfinished while the page is looked at. The fixture saves one server, signs in and shows a
 * router view; screen() then settles and hands out the page's screen. One test follows queued
 * transfers and server names onto the page, and the other follows the back button. Before the
 * fixture goes, the queue is disposed of and the engine's open calls are brought to an end.
 */
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/transfers_screen_wrapper.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "features/auth/providers/auth_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/settings/repositories/settings_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/transfers/widgets/frame_coalescer.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"

#include "features/transfers/transfer_queue_fixture.h"
#include "support/fake_auth_notifier.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeAuthNotifier;

namespace {

// The app's router over a signed-in container with one saved server and the
// process's transfer queue on a scripted engine.
class TransfersRoute : public ::testing::Test
{
protected:
    TransfersRoute()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        env.boxes->openBox(QLatin1String(SettingsBox::name));
        // Notifications and the keep-alive go to recorders, so running transfers do not reach the
        // desktop. The overrides come before the queue service is read.
        env.container.overrideWithValue(
            appNotificationsProvider,
            std::make_shared<AppNotifications>(
                std::make_shared<quorvanth::testing::RecordingNotificationBackend>()));
        env.container.overrideWithValue<TransferKeepAlive>(
            transferKeepAliveProvider, std::make_shared<quorvanth::testing::RecordingKeepAlive>());
        env.container.overrideWithValue<AuthNotifier>(authProvider, auth);
        // Engine calls now stay open until completeAll(), so a transfer cannot finish in the
        // middle of a test.
        env.engine->setManualCompletion(true);
        ServerModel s;
        s.id = QStringLiteral("1");
        s.name = QStringLiteral("Production");
        s.host = QStringLiteral("h");
        s.port = 22;
        s.username = QStringLiteral("u");
        // Saved before the router and the view exist, so the page can find the name for id "1"
        // from the start.
        quorvanth::testing::runTask(env.container.read(serversRepositoryProvider.ref())->saveServer(s));
        auth->setSignedIn(true);
        router = env.container.read(appRouterProvider.ref());
        view = std::make_unique<RouterView>(router.get());
        view->setTransitionDuration(std::chrono::milliseconds(0));
        view->resize(1280, 800);
        view->show();
        settle();
    }
    ~TransfersRoute() override
    {
        // The engine calls still pending must end, or their callers never
        // finish and their frames stay behind.
        env.container.read(transferQueueServiceProvider.ref())->dispose();
        // Completing one call may lead to a further one, so the loop goes on until none is
        // pending. The limit of 100 rounds keeps a call that never ends from hanging the test run.
        for (int i = 0; i < 100 && env.engine->pendingCount() > 0; ++i) {
            env.engine->completeAll();
            settle();
        }
        view.reset();
        QVMotion::setAnimationsEnabled(true);
    }

    void settle()
    {
        // Handling one round of events or deletions can post more, so a few rounds are run to let
        // such chains play out.
        for (int i = 0; i < 3; ++i) {
            quorvanth::testing::ServersContainer::drainEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QString at() const { return router->currentLocation().toString(); }
    TransfersScreen* screen()
    {
        // On a page of another type the failure is recorded with the location and null is
        // returned.
        settle();
        auto* wrapper = qobject_cast<TransfersScreenWrapper*>(view->currentPage());
        EXPECT_NE(wrapper, nullptr) << at().toStdString();
        return wrapper ? wrapper->screen() : nullptr;
    }

    quorvanth::testing::ServersContainer env;
    std::shared_ptr<FakeAuthNotifier> auth = std::make_shared<FakeAuthNotifier>();
    std::shared_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

TEST_F(TransfersRoute, FollowsTheQueueAndNamesTheServers)
{
    router->go("/servers");
    router->push("/transfers");
    TransfersScreen* s = screen();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->showsEmptyState());
    EXPECT_EQ(s->serverNames().value("1"), "Production");

    auto queue = env.container.read(transferQueueServiceProvider.ref());
    queue->enqueue(
        TransferModel::download(*env.clock, "a.txt", env.dir.filePath("a.txt"), "/a.txt", "1", 10));
    // No server with the id "gone" was saved, so this transfer must show up without a name being
    // made up for it.
    queue->enqueue(
        TransferModel::download(*env.clock, "b.txt", env.dir.filePath("b.txt"), "/b.txt", "gone", 10));
    settle();
    // Queue changes reach the screen through a frame coalescer, so one frame has to pass on the
    // test's clock before the lists are up to date.
    env.clock->advance(FrameCoalescer::kFrame);
    EXPECT_FALSE(s->showsEmptyState());
    // Only the sum is checked, since the split between active and queued is the queue's own
    // decision.
    EXPECT_EQ(s->activeList().size() + s->queuedList().size() + s->historyList().size(), 2);
    EXPECT_FALSE(s->serverNames().contains("gone")) << "a deleted server has no name";
}

TEST_F(TransfersRoute, BackGoesBackWhenItCanElseToTheServers)
{
    // A push leaves /servers underneath, so back pops to it and one page remains. A plain go() to
    // /transfers leaves nothing to pop, and back then has to go to /servers by itself.
    router->go("/servers");
    router->push("/transfers");
    screen()->findChild<QVIconButton*>("backButton")->click();
    settle();
    EXPECT_EQ(at(), "/servers");
    EXPECT_EQ(router->pages().size(), 1);

    router->go("/transfers");
    screen()->findChild<QVIconButton*>("backButton")->click();
    settle();
    EXPECT_EQ(at(), "/servers");
}

} // namespace
