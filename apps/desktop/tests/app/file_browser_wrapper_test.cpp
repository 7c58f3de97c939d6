// The browser route's wrapper over a scripted engine: which variant of the
// screen it shows, and the overwrite question it asks for the controller.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/browser_dialogs.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/notification_backend.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/connection_service.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/repositories/transfers_box.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_test_support.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"
#include "support/signed_in_notifier.h"

#include "support/language_texts.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using quorvanth::testing::SignedInNotifier;

namespace {

// How long a wait for the screen may take on a loaded machine: the default
// five seconds is too little for a shuffled run beside a full build.
constexpr int kPatience = 60000;

// Reports that it could not start and drops whatever is posted, so no test puts a notification on
// the desktop.
class NoNotifications final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};

// Gathers what a task ends with. A list tells "not answered yet" (empty) from "answered with
// nothing" (one empty optional), and would also show a second answer.
template <class T> struct Outcome
{
    std::vector<T> results;
    QCoro::Task<void> task;
    // A QCoro task runs at once up to its first wait, so the dialog is being opened when this
    // returns.
    void start(QCoro::Task<T> shown) { task = collect(std::move(shown)); }
    // The coroutine writes through `this`, so the Outcome must stay where it is until the task has
    // ended. `shown` is taken by value and lives in the coroutine's frame.
    QCoro::Task<void> collect(QCoro::Task<T> shown) { results.push_back(co_await std::move(shown)); }
};

class FileBrowserWrapperTest : public ::testing::Test
{
protected:
    FileBrowserWrapperTest()
    {
        // Set for each test because the texts are compared in English; the destructor restores
        // only the animations.
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        // Opened before anything is read from the container: the browser's services cannot be made
        // without the "settings" box, as the test of a failing service below shows.
        env.boxes->openBox(QStringLiteral("settings"));
        env.boxes->openBox(QLatin1String(TransfersBox::name));
        // The overrides go in before the first read, so that whatever the router and the servers
        // bring up already finds them.
        env.container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedInNotifier>());
        env.container.overrideWithValue(appNotificationsProvider, std::make_shared<AppNotifications>(
                                                                      std::make_shared<NoNotifications>()));
        env.container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider,
                                                           std::make_shared<NoTransferKeepAlive>());
        router = env.container.read(appRouterProvider.ref());
        auto servers = env.container.read(serversProvider.ref());
        // Waits until the stored list has loaded, so that the server is added to a finished list.
        runTask(servers->future());
        ServerModel s;
        s.id = QStringLiteral("s1");
        s.name = QStringLiteral("Files");
        s.host = QStringLiteral("files.example.com");
        s.port = 22;
        s.username = QStringLiteral("deploy");
        runTask(servers->addServer(s));
        window.resize(1280, 800);
        window.show();
        // Not kept in a member: dialog() finds it again through the window.
        new OverlayHost(&window);
    }
    ~FileBrowserWrapperTest() override { QVMotion::setAnimationsEnabled(true); }

    // Listings are sorted on a pool thread: their work is waited for too.
    static void settle()
    {
        // The pool is waited for first, since its results come back to this thread as events.
        // Handling those can start new pool work, so the pair is repeated.
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            ServersContainer::drainEvents();
        }
        // Objects given up with deleteLater() are deleted only here. Otherwise a search for
        // children could still find a page or dialog that has been replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Sends the waiting events first, so a dialog just asked for is already on top. Null when
    // there is none; the callers look it up anew each time and do not keep the pointer across a
    // close.
    QVDialog* dialog() const
    {
        QCoreApplication::sendPostedEvents();
        return qobject_cast<QVDialog*>(OverlayHost::of(&window)->topContent());
    }

    // Declared before the router and the window, and so destroyed after them: the wrappers inside
    // the window hold a pointer to this container.
    ServersContainer env;
    std::shared_ptr<Router> router;
    QWidget window;
};

} // namespace

TEST_F(FileBrowserWrapperTest, TheRouteShowsTheWelcomeWithoutAutoConnectAndAnErrorForAnUnknownServer)
{
    RouterView view(router.get(), &window);
    view.resize(window.size());
    view.show();
    // Goes through the real address, so the reading of `autoConnect` from the route is tested too.
    router->go(QStringLiteral("/browser/s1?autoConnect=false"));
    settle();
    ASSERT_TRUE(view.currentPage());
    // findChild() looks only below the page. When the page is itself the wrapper, the cast after
    // it finds it.
    auto* wrapper = view.currentPage()->findChild<FileBrowserScreenWrapper*>();
    if (!wrapper)
        wrapper = qobject_cast<FileBrowserScreenWrapper*>(view.currentPage());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(wrapper->screen(), nullptr);
    EXPECT_TRUE(wrapper->screen()->params().notConnected);
    EXPECT_EQ(wrapper->screen()->contentPage()->objectName(), "browserWelcome");
    EXPECT_TRUE(env.engine->callsOf(QStringLiteral("testConnection")).isEmpty())
        << "no attempt without autoConnect";
    ASSERT_EQ(wrapper->screen()->params().servers.size(), 1);
    EXPECT_EQ(wrapper->screen()->params().servers[0].name, "Files");

    router->go(QStringLiteral("/browser/nope"));
    settle();
    // Looked up again, because the new address may have replaced the page and the old pointer with
    // it.
    wrapper = view.currentPage()->findChild<FileBrowserScreenWrapper*>();
    if (!wrapper)
        wrapper = qobject_cast<FileBrowserScreenWrapper*>(view.currentPage());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_NE(wrapper->screen(), nullptr);
    EXPECT_EQ(wrapper->screen()->params().connectionError, "Server not found. It may have been deleted.");
    EXPECT_EQ(wrapper->screen()->contentPage()->objectName(), "browserConnectionError");
}

TEST_F(FileBrowserWrapperTest, OverwriteQuestionAnswersWithTheButtonPressed)
{
    // Built without connecting: only its dialogs are used here.
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), false, &window);
    wrapper->resize(window.size());
    wrapper->show();
    settle();
    const struct
    {
        const char* button; // none: the barrier
        std::optional<OverwriteDecision> expected;
    } cases[] = {
        {"Replace", OverwriteDecision::replace}, {"Replace all", OverwriteDecision::replaceAll},
        {"Skip", OverwriteDecision::skip},       {"Keep both", OverwriteDecision::keepBoth},
        {"Cancel", OverwriteDecision::cancel},   {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "barrier");
        Outcome<std::optional<OverwriteDecision>> outcome;
        // The name holds quotation marks of its own, to show that they reach the message unchanged
        // inside the quotes the message adds.
        outcome.start(wrapper->dialogs()->askOverwrite(QStringLiteral("report \"final\".txt")));
        ASSERT_NE(dialog(), nullptr);
        QStringList texts;
        for (QVText* t : dialog()->findChildren<QVText*>())
            texts << t->text();
        EXPECT_TRUE(texts.contains("Replace existing file?"));
        EXPECT_TRUE(texts.contains(
            "\"report \"final\".txt\" already exists in this folder. Do you want to replace it?"))
            << texts.join(" | ").toStdString();
        if (c.button) {
            // Found by its label, so the test also fails if an answer loses its button.
            QVButton* pressed = nullptr;
            for (QVButton* b : dialog()->findChildren<QVButton*>()) {
                if (b->label() == QLatin1String(c.button))
                    pressed = b;
            }
            ASSERT_NE(pressed, nullptr);
            pressed->click();
        } else {
            // The dialog's parent fills the space around it, so a point near its corner lies on
            // the barrier and not on the dialog.
            QTest::mouseClick(dialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        }
        settle();
        // Exactly one answer is expected. For the barrier that is a list with one empty optional;
        // a question still open would leave the list empty and fail.
        EXPECT_EQ(outcome.results, std::vector<std::optional<OverwriteDecision>>{c.expected});
    }
}

TEST_F(FileBrowserWrapperTest, AFailedConnectionIsTriedAgainOnlyWhenItsServerWasEdited)
{
    // Set before the wrapper is built, which connects at once here.
    env.engine->answer("testConnection",
                       bridge::ConnectionTestResult{false, "Authentication failed", {}, "AUTH_FAILED", {}});
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    settle();
    ASSERT_NE(wrapper->screen(), nullptr);
    // A refused login reads as such in the interface language, not as the engine's sentence.
    const QString refused = QStringLiteral("files.example.com refused the user name or password.");
    ASSERT_EQ(wrapper->screen()->params().connectionError, refused);
    // Remembered so that the checks below can ask for "no more" or "more" without fixing how many
    // attempts the start made.
    const auto attempts = env.engine->callsOf(QStringLiteral("testConnection")).size();

    // Another server added: nothing to try again with.
    auto servers = env.container.read(serversProvider.ref());
    ServerModel other;
    other.id = QStringLiteral("s2");
    other.name = QStringLiteral("Other");
    other.host = QStringLiteral("other.example.com");
    other.port = 22;
    other.username = QStringLiteral("deploy");
    // The list of servers changes here while s1 stays as it was, so a wrapper that tried again on
    // any change of the list would be caught.
    runTask(servers->addServer(other));
    settle();
    EXPECT_EQ(env.engine->callsOf(QStringLiteral("testConnection")).size(), attempts);
    EXPECT_EQ(wrapper->screen()->params().connectionError, refused);

    // The user fixed the server through Edit Server.
    env.engine->answer("testConnection", bridge::ConnectionTestResult{true, QStringLiteral("ok"), 1, {}, {}});
    env.engine->answer("getCurrentDirectory", QStringLiteral("/home/deploy"));
    // The fixture added s1 first; the ASSERT makes sure that this is the server being edited.
    ServerModel fixed = servers->state().requireValue().constFirst();
    ASSERT_EQ(fixed.id, "s1");
    fixed.username = QStringLiteral("web");
    runTask(servers->updateServer(fixed));
    settle();
    EXPECT_GT(env.engine->callsOf(QStringLiteral("testConnection")).size(), attempts);
    // The attempt is counted when it starts, but the error goes only once the connection has gone
    // through, so that is waited for separately. The screen is fetched anew in each round.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return wrapper->screen() && !wrapper->screen()->params().connectionError;
        },
        kPatience));
}

TEST_F(FileBrowserWrapperTest, ALoadingMessageIsShownAtOnceSoHidingItLeavesNothingBehind)
{
    // Never moved forward, so no bar runs out by itself: the first message is still up when the
    // loading message arrives.
    ManualClock clock{0};
    auto* bars = new SnackBarHost(&window, &clock);
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), false, &window);
    settle();
    wrapper->dialogs()->showMessage(
        {QStringLiteral("Download started: a.txt"), 4000, BrowserMessage::Kind::success});
    // Queued behind the first, this message would come up only after the hiding below and then
    // stay for its 30 seconds with nothing left to take it away.
    wrapper->dialogs()->showMessage(
        {QStringLiteral("Loading notes.txt..."), 30000, BrowserMessage::Kind::loading});
    EXPECT_EQ(bars->currentMessage(), "Loading notes.txt...");
    wrapper->dialogs()->hideMessage(); // the editor opened
    // No bar at all, or a bar with another text, is equally good; only the loading message must be
    // gone.
    EXPECT_FALSE(bars->isShowing() && bars->currentMessage() == "Loading notes.txt...");
    EXPECT_EQ(bars->queued(), 0);
}

// Each kind of browser message becomes the bar of that kind: extraction
// results green or red with their icon, a lost server with the cloud, a load
// with a spinner. Every other failure is a plain bar on the usual fill.
TEST_F(FileBrowserWrapperTest, MessageKindsBecomeSnackBarKinds)
{
    ManualClock clock{0};
    auto* bars = new SnackBarHost(&window, &clock);
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), false, &window);
    settle();
    // Shown only to read the usual background from the host, so the test does not repeat the
    // theme's colour.
    SnackBar reference;
    reference.message = QStringLiteral("reference");
    bars->showSnackBar(reference);
    const QColor usual = bars->currentBackground();
    bars->clear();
    const struct
    {
        BrowserMessage message;
        SnackBarKind kind;
        QColor background; // invalid: the usual one
    } cases[] = {
        {{QStringLiteral("Extracted a.zip"), 3000, BrowserMessage::Kind::success},
         SnackBarKind::success,
         QColor::fromRgba(0xFF4CAF50u)},
        {{QStringLiteral("Error extracting: no"), 5000, BrowserMessage::Kind::failure},
         SnackBarKind::failure,
         QColor::fromRgba(0xFFF44336u)},
        {{QStringLiteral("Disconnected"), 2000, BrowserMessage::Kind::disconnected},
         SnackBarKind::disconnected,
         {}},
        {{QStringLiteral("Loading a.txt..."), 30000, BrowserMessage::Kind::loading},
         SnackBarKind::loading,
         {}},
        {{QStringLiteral("Error renaming: no"), 4000, BrowserMessage::Kind::plain}, SnackBarKind::plain, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message.text.toStdString());
        // An empty host shows the next message at once instead of queueing it behind the last one.
        bars->clear();
        wrapper->dialogs()->showMessage(k.message);
        ASSERT_TRUE(bars->isShowing());
        EXPECT_EQ(bars->currentMessage(), k.message.text);
        EXPECT_EQ(bars->currentKind(), k.kind);
        // An invalid colour in the table stands for the one measured above, so only the success
        // and failure rows name their own.
        EXPECT_EQ(bars->currentBackground(), k.background.isValid() ? k.background : usual);
    }
}

// Stands outside the fixture, whose constructor opens the very box that must be closed here.
TEST(FileBrowserWrapperFailure, AServiceThatCannotBeMadeShowsItsErrorInsteadOfThrowing)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    ServersContainer env; // no "settings" box open, so the download-folder store cannot be made
    QWidget window;
    // Declared after the window and so destroyed first. The wrapper then takes itself out of its
    // parent; in the other order the window would delete it and the pointer would do so again.
    std::unique_ptr<FileBrowserScreenWrapper> wrapper;
    ASSERT_NO_THROW(wrapper = std::make_unique<FileBrowserScreenWrapper>(
                        &env.container, nullptr, QStringLiteral("s1"), false, &window));
    EXPECT_EQ(wrapper->controller(), nullptr);
    EXPECT_EQ(wrapper->screen(), nullptr);
    // Texts are gathered from both kinds of widget, since it does not matter here which of them
    // carries the error.
    QStringList texts;
    for (QVText* t : wrapper->findChildren<QVText*>())
        texts << t->text();
    for (QLabel* l : wrapper->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("settings"))) << texts.join(" | ").toStdString();
}

namespace {

// Chooses the context menu's entry `index` of a sidebar server entry.
void choose(QVSidebarServerItem* item, int index)
{
    // The menu may close and delete itself once an entry is chosen; a QPointer turns null then,
    // where a plain pointer would dangle.
    QPointer<QMenu> menu = item->createContextMenu();
    menu->popup(QPoint(0, 0));
    // The entries are widgets placed in the menu, so the click goes to the widget and not to the
    // action. The cast holds only while the action at `index` is a QWidgetAction. What an index
    // means depends on the entry: 0 is "disconnect" when connected and "edit" when not.
    auto* row = static_cast<QWidgetAction*>(menu->actions().at(index))->defaultWidget();
    QTest::mouseClick(row, Qt::LeftButton);
    ServersContainer::drainEvents();
}

} // namespace

// The sidebar's servers as the browser shows them: one entry per saved server
// with its connection state; its menu disconnects, deletes (after asking) or
// edits the server.
TEST_F(FileBrowserWrapperTest, SidebarEntriesFollowTheServersAndTheirStates)
{
    auto servers = env.container.read(serversProvider.ref());
    ServerModel second;
    second.id = QStringLiteral("s2");
    second.name = QStringLiteral("Second");
    second.host = QStringLiteral("second.example.com");
    second.port = 22;
    second.username = QStringLiteral("deploy");
    runTask(servers->addServer(second));
    // The engine's answers stand ready before the wrapper is built, because it connects to s1
    // straight away.
    env.engine->answer("testConnection", bridge::ConnectionTestResult{true, QStringLiteral("ok"), 1, {}, {}});
    env.engine->answer("getCurrentDirectory", QStringLiteral("/home/deploy"));
    env.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{
                                            {"www", "/home/deploy/www", true, 4096, 1700000000, 040755}});
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    settle();
    ASSERT_NE(wrapper->screen(), nullptr);
    QVSidebarServerItem* first = wrapper->screen()->serverItem(QStringLiteral("s1"), false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(wrapper->screen()->serverItem(QStringLiteral("s2"), false), nullptr);
    EXPECT_TRUE(first->currentLayout().showToggle) << "connected: its folder tree can open";
    // The second server was never connected, so its entry has no folder tree to open.
    EXPECT_FALSE(wrapper->screen()->serverItem(QStringLiteral("s2"), false)->currentLayout().showToggle);

    // Menu of a connected entry: disconnect, edit, delete.
    choose(first, 0);
    settle();
    EXPECT_FALSE(env.container.read(connectionServiceProvider.ref())->connectedServerId());
    // Fetched again after every change of connection, since the sidebar may have built new
    // entries.
    first = wrapper->screen()->serverItem(QStringLiteral("s1"), false);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->currentLayout().showToggle);

    // A click on the disconnected entry connects it again.
    const auto attempts = env.engine->callsOf(QStringLiteral("testConnection")).size();
    QTest::mouseClick(first->item(), Qt::LeftButton);
    // Connecting takes several steps through the engine and the event loop, so the service is
    // asked again and again until it names s1.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return env.container.read(connectionServiceProvider.ref())->connectedServerId() ==
                   QStringLiteral("s1");
        },
        kPatience))
        << "no connection attempt";
    EXPECT_GT(env.engine->callsOf(QStringLiteral("testConnection")).size(), attempts);
    first = wrapper->screen()->serverItem(QStringLiteral("s1"), false);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->currentLayout().showToggle);
    // Disconnects once more, so that both menus used below are the shorter ones of disconnected
    // entries.
    choose(first, 0);
    settle();
    ASSERT_FALSE(env.container.read(connectionServiceProvider.ref())->connectedServerId());

    // Menu of a disconnected entry: edit, delete; deleting asks first.
    choose(wrapper->screen()->serverItem(QStringLiteral("s2"), false), 1);
    ASSERT_NE(dialog(), nullptr);
    QVButton* confirm = nullptr;
    // An ASSERT follows the search, so a dialog without this button ends the test instead of
    // clicking on null.
    for (QVButton* b : dialog()->findChildren<QVButton*>()) {
        if (b->text() == QLatin1String("Delete"))
            confirm = b;
    }
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    // The entry must be gone from the sidebar and the server from the saved list; either alone
    // would leave the two out of step.
    EXPECT_EQ(wrapper->screen()->serverItem(QStringLiteral("s2"), false), nullptr);
    ASSERT_EQ(servers->state().requireValue().size(), 1);

    // With "disconnect" missing from this menu, index 0 is now "edit", which shows in the router's
    // address.
    choose(wrapper->screen()->serverItem(QStringLiteral("s1"), false), 0);
    EXPECT_EQ(router->currentLocation().toString(), "/servers/s1/edit");
}

// A click on the server in the sidebar connects it once: from the welcome
// page shown at start (no automatic connection) and after a disconnect.
// Two attempts meant two handshakes and, for a server not yet trusted, the
// identity question asked twice in a row.
TEST_F(FileBrowserWrapperTest, AClickOnADisconnectedServerConnectsItOnce)
{
    env.engine->answer("testConnection", bridge::ConnectionTestResult{true, QStringLiteral("ok"), 1, {}, {}});
    env.engine->answer("getCurrentDirectory", QStringLiteral("/home/deploy"));
    // A real view is needed here because the click also navigates, and this may exchange the page
    // together with its wrapper.
    RouterView view(router.get(), &window);
    view.resize(window.size());
    view.show();
    router->go(QStringLiteral("/browser/s1?autoConnect=false"));
    settle();
    // Looks the wrapper up at each use for that reason; a pointer kept from before the click could
    // be dangling.
    const auto currentWrapper = [&] {
        auto* wrapper = view.currentPage()->findChild<FileBrowserScreenWrapper*>();
        return wrapper ? wrapper : qobject_cast<FileBrowserScreenWrapper*>(view.currentPage());
    };
    ASSERT_NE(currentWrapper(), nullptr);
    ASSERT_TRUE(env.engine->callsOf(QStringLiteral("testConnection")).isEmpty());
    // The engine answers only once the click and the navigation it starts
    // have been handled, as a real server does.
    const auto clickWhileTheEngineWaits = [&] {
        // Calls now stay open until completeAll(), so the click and the navigation both run while
        // the first attempt is under way. That is the moment when a second attempt could start.
        env.engine->setManualCompletion(true);
        QTest::mouseClick(currentWrapper()->screen()->serverItem(QStringLiteral("s1"), false)->item(),
                          Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            ServersContainer::drainEvents();
        // Switched back before the open calls are completed, so that the calls which follow from
        // them are answered right away and do not wait for another completeAll().
        env.engine->setManualCompletion(false);
        env.engine->completeAll();
    };

    clickWhileTheEngineWaits();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return currentWrapper() && currentWrapper()->screen() &&
                   !currentWrapper()->screen()->params().notConnected;
        },
        kPatience));
    settle();
    // An exact count after everything has settled: "at least one" would let a double attempt pass.
    EXPECT_EQ(env.engine->callsOf(QStringLiteral("testConnection")).size(), 1) << "from the welcome page";

    // Disconnects through the callback the screen itself was given, so the same path is taken as
    // from the sidebar.
    currentWrapper()->screen()->params().onServerDisconnect(QStringLiteral("s1"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return currentWrapper()->screen()->params().notConnected;
        },
        kPatience));
    clickWhileTheEngineWaits();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return !currentWrapper()->screen()->params().notConnected;
        },
        kPatience));
    settle();
    // The count runs over the whole test: one attempt from the welcome page and one from this
    // click.
    EXPECT_EQ(env.engine->callsOf(QStringLiteral("testConnection")).size(), 2) << "after a disconnect";
}

using quorvanth::testing::englishOnlyTexts;
using quorvanth::testing::readableTexts;

// A switch of language reaches every part of the browser at once, its
// messages included: the sidebar, the toolbar and the transfers panel stayed
// English until another server was opened.
TEST_F(FileBrowserWrapperTest, EveryPartOfTheBrowserFollowsALiveSwitchOfLanguage)
{
    env.engine->answer("testConnection", bridge::ConnectionTestResult{true, QStringLiteral("ok"), 1, {}, {}});
    env.engine->answer("getCurrentDirectory", QStringLiteral("/home/deploy"));
    env.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{
                                            {"www", "/home/deploy/www", true, 4096, 1700000000, 040755}});
    ManualClock clock{0};
    auto* bars = new SnackBarHost(&window, &clock);
    auto* wrapper =
        new FileBrowserScreenWrapper(&env.container, router.get(), QStringLiteral("s1"), true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    settle();
    ASSERT_NE(wrapper->screen(), nullptr);
    ASSERT_FALSE(wrapper->screen()->params().notConnected);
    // A transfer that stays under way, so the panel is shown.
    QTemporaryDir dir;
    // A real file, because the controller is given a path to upload.
    QFile local(dir.filePath(QStringLiteral("site.tar")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(4096, 'x'));
    local.close();
    // Turned on only after the connection and the listing have been answered. From here on calls
    // stay open, which keeps the upload in the panel.
    env.engine->setManualCompletion(true);
    runTask(wrapper->controller()->filesDropped({local.fileName()}));
    settle();
    ASSERT_FALSE(wrapper->screen()->params().transfers.isEmpty());
    // A collapsed sidebar might show fewer texts, and those would then go unchecked.
    wrapper->screen()->setSidebarCollapsed(false);

    const QSet<QString> english = englishOnlyTexts();
    // Compares whole texts, so a file name or a sentence that merely contains an English word does
    // not count.
    auto leftInEnglish = [&] {
        QStringList left;
        for (const QString& text : readableTexts(wrapper)) {
            if (english.contains(text))
                left << text;
        }
        return left;
    };
    // Without an English text before the switch, finding none after it would prove nothing.
    ASSERT_FALSE(leftInEnglish().isEmpty()) << "the page shows none of the catalogue's texts";

    // The language is changed in both places, the saved setting and the current texts. The
    // settings are const here, so a changed copy is returned.
    env.container.read(settingsProvider.ref())->update([](const SettingsModel& m) {
        SettingsModel next = m;
        next.locale = QStringLiteral("fr");
        return next;
    });
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("fr")));
    settle();
    // Compared with an empty list and not by isEmpty(), so that a failure prints the texts that
    // were left.
    EXPECT_EQ(leftInEnglish(), QStringList()) << "still in English after the switch";
    // Makes sure the panel was still there during the check; had the transfer ended, its texts
    // would have been passed over.
    ASSERT_FALSE(wrapper->screen()->params().transfers.isEmpty());

    // What the browser says from now on is French too.
    runTask(wrapper->controller()->serverDisconnect(QStringLiteral("s1")));
    settle();
    EXPECT_EQ(bars->currentMessage(), QStringLiteral("Déconnecté du serveur"));

    // Lets the open upload finish while its file and the wrapper still exist, so nothing waits for
    // the engine when the test ends.
    env.engine->setManualCompletion(false);
    env.engine->completeAll();
    settle();
    // The bars hold a pointer to the local clock, while the window that contains them lives on in
    // the fixture, so they must go before the clock does.
    delete bars;
    AppLocalizations::setCurrent(appLocalizationsEn());
}
