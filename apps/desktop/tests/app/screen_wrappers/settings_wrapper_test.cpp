/*
 * Drives the settings page through the app's real router and by hand-built wrappers, clicking its
 * buttons and checking where the router, the fake sign-in notifier and the snack bars end up. The
 * fixture puts a router view, an overlay host and a snack bar host in one window over a test
 * container. Tests reach the page either with page(), which casts the view's current page, or with
 * wrapper(), which builds one beside the view with scripted hooks. Most of this work is posted to
 * the event loop, so a test calls settle() between acting and looking. Hand-built wrappers are
 * deleted by the test that made them.
 */
#include "app/router/app_route_table.h"
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/account_screen_wrappers.h"
#include "app/screen_wrappers/settings_screen_wrapper.h"
#include "app/screen_wrappers/trusted_servers_screen_wrapper.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "features/settings/providers/settings_provider.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"

#include "support/click_centre.h"
#include "support/fake_auth_notifier.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QCoro/QCoroFuture>

#include <QLineEdit>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::clickCentre;
using quorvanth::testing::FakeAuthNotifier;

namespace {

// The app's router in a window with dialogs and snack bars, over a container
// whose sign-in notifier is a fake; the settings page's dialogs and update
// hook are scripted by the test.
class SettingsRoutes : public ::testing::Test
{
protected:
    // The order matters here: the fake notifier is put in place before the router is first read,
    // so the router's redirects go by the sign-in state the tests set. The view, the overlay host
    // and the snack bar host are all children of the window.
    SettingsRoutes()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        env.container.overrideWithValue<AuthNotifier>(authProvider, auth);
        router = env.container.read(appRouterProvider.ref());
        window.resize(1280, 800);
        view = new RouterView(router.get(), &window);
        // With no transition time there is no animated change to wait for, so the new page can be
        // looked up after a settle().
        view->setTransitionDuration(std::chrono::milliseconds(0));
        view->resize(1280, 800);
        window.show();
        host = new OverlayHost(&window);
        bars = new SnackBarHost(&window, env.clock.get());
        settle();
    }
    ~SettingsRoutes() override
    {
        // Deleted by hand because the window is the first member and so the last destroyed. Left
        // to the window, the view would outlive the router it was given as a plain pointer.
        delete view;
        QVMotion::setAnimationsEnabled(true);
    }

    void settle()
    {
        // Qt holds a deleteLater() back until control returns to the event loop, which a test body
        // does not do by itself, so those events are sent by type. The second drain runs whatever
        // the deletions set off.
        quorvanth::testing::ServersContainer::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        quorvanth::testing::ServersContainer::drainEvents();
    }
    QString at() const { return router->currentLocation().toString(); }
    template <class Wrapper> Wrapper* page()
    {
        // Settles first, so a go() or push() just made has built its page. A page of another type
        // is recorded as a failure that names the location, and null comes back, so callers check
        // the pointer before using it.
        settle();
        auto* wrapper = qobject_cast<Wrapper*>(view->currentPage());
        EXPECT_NE(wrapper, nullptr) << at().toStdString();
        return wrapper;
    }
    // A settings wrapper built by hand, in the window, with these options.
    SettingsScreenWrapper* wrapper(SettingsScreenWrapper::Options options)
    {
        // Replaces whatever the caller set for this option. The answer is read when the question
        // is asked, not when the wrapper is built, so a test can still change logoutAnswer
        // afterwards.
        options.confirmLogout = [this](QWidget*) -> QCoro::Task<bool> { co_return logoutAnswer; };
        auto* w = new SettingsScreenWrapper(env.container, router.get(), std::move(options), &window);
        w->resize(1280, 800);
        w->show();
        // A widget added later is stacked above its siblings, so the new wrapper would cover
        // dialogs and bars. Both hosts are lifted above it again.
        host->raise();
        bars->raise();
        return w;
    }
    // Finds a dialog at any depth in the window, or gives null. A closed dialog is still found
    // until it has really been deleted, so settle() comes before a check that it is gone.
    QVDialog* dialog() { return window.findChild<QVDialog*>(); }

    QWidget window;
    quorvanth::testing::ServersContainer env;
    std::shared_ptr<FakeAuthNotifier> auth = std::make_shared<FakeAuthNotifier>();
    std::shared_ptr<Router> router;
    RouterView* view = nullptr;
    OverlayHost* host = nullptr;
    SnackBarHost* bars = nullptr;
    bool logoutAnswer = true;
};

} // namespace

TEST_F(SettingsRoutes, SettingsIsAPageOfItsOwnSignedOutAndIn)
{
    // Signed out, the settings page opens on top of the login page, and its sign-in button leads
    // back there.
    router->go("/login");
    router->push("/settings");
    auto* settings = page<SettingsScreenWrapper>();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(settings->screen()->accountSection()->showsSignedIn());
    clickCentre(settings->screen()->accountSection()->signInButton());
    EXPECT_EQ(at(), "/login");

    // The sign-in has to come before the move to /servers, which is closed to a signed-out user.
    auth->setSignedIn(true);
    settle();
    router->go("/servers");
    settle();
    router->push("/settings");
    // Asked for again because the earlier pointer belongs to the page of the signed-out visit,
    // which has been left.
    settings = page<SettingsScreenWrapper>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->screen()->accountSection()->showsSignedIn());
    clickCentre(settings->screen()->findChild<QWidget*>(QStringLiteral("backButton")));
    EXPECT_EQ(at(), "/servers");
}

TEST_F(SettingsRoutes, TheAccountCardFollowsTheSignIn)
{
    auto* settings = wrapper({});
    // isVisibleTo() tells whether the card itself is switched on relative to the wrapper, whatever
    // the state of the window around it. No settle() stands between the sign-in changes and the
    // checks, so the card has to follow at once.
    EXPECT_FALSE(settings->screen()->accountManagementSection()->isVisibleTo(settings));
    auth->setSignedIn(true);
    EXPECT_TRUE(settings->screen()->accountSection()->showsSignedIn());
    EXPECT_TRUE(settings->screen()->accountManagementSection()->isVisibleTo(settings));
    auth->setSignedIn(false);
    EXPECT_FALSE(settings->screen()->accountSection()->showsSignedIn());
    delete settings;
}

TEST_F(SettingsRoutes, SignOut)
{
    // An empty bar text means that no snack bar may be showing. The refused question must leave no
    // trace: no flow, the same location and no bar.
    struct Case
    {
        bool confirm;
        QStringList flows;
        QString location;
        QString bar;
    };
    const Case cases[] = {
        {false, {}, "/settings", {}},
        {true, {QStringLiteral("logout")}, "/login", QStringLiteral("Logged out successfully")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirm);
        // The notifier keeps its calls from round to round, so they are cleared to let flows()
        // hold this round's alone.
        auth->calls.clear();
        auth->setSignedIn(true);
        settle();
        router->go("/settings");
        settle();
        logoutAnswer = c.confirm;
        auto* settings = wrapper({});
        // Watched, so the list lives on unless the sign-out replaces it.
        auto serversBefore = env.container.watch(serversProvider.ref());
        quorvanth::testing::runTask(settings->logout());
        settle();
        EXPECT_EQ(auth->flows(), c.flows);
        EXPECT_EQ(at(), c.location);
        EXPECT_EQ(bars->isShowing() ? bars->currentMessage() : QString(), c.bar);
        // Compares the notifier objects, not the lists in them. The old one is still held by
        // serversBefore, so a rebuilt one cannot turn up at the same address and pass for it.
        const bool reloaded = env.container.read(serversProvider.ref()) != serversBefore.shared();
        EXPECT_EQ(reloaded, c.confirm) << "the server list is read afresh after a sign-out";
        bars->clear();
        delete settings;
    }
}

TEST_F(SettingsRoutes, DeletionThroughTheWrapper)
{
    // Three attempts run on one wrapper and one session. The two that fail must leave the user
    // signed in on the settings page, so that the next can be made from there.
    auth->setSignedIn(true);
    router->go("/settings");
    settle();
    auto* settings = wrapper({});

    // With a false answer and wrongPassword unset, the outcome is the general refusal.
    auth->answer = false;
    EXPECT_EQ(quorvanth::testing::runTask(settings->deleteAccount(QStringLiteral("refused"))),
              AccountDeletion::refused);
    settle();
    EXPECT_EQ(at(), "/settings");
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);

    // The service's refusal of the password is told apart from other refusals.
    auth->wrongPassword = true;
    EXPECT_EQ(quorvanth::testing::runTask(settings->deleteAccount(QStringLiteral("wrong"))),
              AccountDeletion::wrongPassword);
    settle();
    EXPECT_EQ(at(), "/settings");
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);

    auth->wrongPassword = false;
    auth->answer = true;
    EXPECT_EQ(quorvanth::testing::runTask(settings->deleteAccount(QStringLiteral("right"))),
              AccountDeletion::deleted);
    settle();
    EXPECT_EQ(at(), "/login");
    // Nothing was cleared in between, so three entries show that the failed attempts reached the
    // notifier too and were not stopped earlier.
    EXPECT_EQ(auth->flows(), (QStringList{QStringLiteral("deleteAccount"), QStringLiteral("deleteAccount"),
                                          QStringLiteral("deleteAccount")}));
    delete settings;
}

TEST_F(SettingsRoutes, UpdateCheckOnRequest)
{
    // The hook is what the wrapper calls to check, and the bar is the text that must be left once
    // the check is over.
    struct Case
    {
        const char* name;
        std::function<QCoro::Task<UpdateCheckOutcome>()> hook;
        QString bar;
    };
    // A check asked for while a silent one runs joins it, and so gets its
    // failure.
    auto silent = std::make_shared<QPromise<UpdateCheckOutcome>>();
    // Started but given no result, so its future stays pending. That makes the joining case the
    // only one still unfinished after the first settle().
    silent->start();
    const Case cases[] = {
        {"up to date", []() -> QCoro::Task<UpdateCheckOutcome> { co_return UpdateCheckOutcome::upToDate(); },
         QStringLiteral("You are running the latest version!")},
        {"failed",
         []() -> QCoro::Task<UpdateCheckOutcome> { co_return UpdateCheckOutcome::failed("HTTP 500"); },
         QStringLiteral("Could not check for updates")},
        {"throws",
         []() -> QCoro::Task<UpdateCheckOutcome> {
             // The co_return below is never reached, but it makes the lambda a coroutine. The
             // exception is therefore kept in the task and comes out where it is awaited, not at
             // the call of the hook.
             throw std::runtime_error("offline");
             co_return UpdateCheckOutcome::upToDate();
         },
         QStringLiteral("Could not check for updates")},
        {"joins a failing silent check",
         [silent]() -> QCoro::Task<UpdateCheckOutcome> {
             QFuture<UpdateCheckOutcome> running = silent->future();
             co_return co_await running;
         },
         QStringLiteral("Could not check for updates")},
        {"update without a dialog",
         []() -> QCoro::Task<UpdateCheckOutcome> { co_return UpdateCheckOutcome::updateAvailable("9.9.9"); },
         QStringLiteral("Version 9.9.9 is available")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bars->clear();
        SettingsScreenWrapper::Options options;
        options.checkForUpdates = c.hook;
        auto* settings = wrapper(std::move(options));
        bool done = false;
        // The lambda has a name because its coroutine reaches done and settings through the lambda
        // object, which must live until the task has ended.
        auto checking = [&]() -> QCoro::Task<void> {
            co_await settings->checkForUpdates();
            done = true;
        };
        auto task = checking();
        settle();
        // Entered for the joining case alone. The progress bar must be up while the check waits.
        // The shared promise then gets its failure, and finish() lets the waiting coroutine go on.
        if (!done) {
            EXPECT_EQ(bars->currentMessage(), QStringLiteral("Checking for updates..."));
            silent->addResult(UpdateCheckOutcome::failed("the silent check failed"));
            silent->finish();
            settle();
        }
        EXPECT_TRUE(done);
        // The progress text must have given way to the outcome. For the update case, version 9.9.9
        // without a dialog to open becomes "Version 9.9.9 is available".
        EXPECT_EQ(bars->isShowing() ? bars->currentMessage() : QString(), c.bar);
        delete settings;
    }
}

TEST_F(SettingsRoutes, AnOfferedUpdateOpensTheUpdatersDialog)
{
    QStringList presented;
    SettingsScreenWrapper::Options options;
    options.checkForUpdates = [&presented]() -> QCoro::Task<UpdateCheckOutcome> {
        // The second argument is the function that shows the updater's own dialog. Here it only
        // notes the object name of the widget it is handed, so the test can tell which one that
        // was.
        co_return UpdateCheckOutcome::updateAvailable("2.0.0",
                                                      [&presented](QWidget* context) -> QCoro::Task<void> {
                                                          presented << context->objectName();
                                                          co_return;
                                                      });
    };
    auto* settings = wrapper(std::move(options));
    ASSERT_TRUE(settings->screen()->checkNowButton()->isEnabled());
    clickCentre(settings->screen()->checkNowButton());
    settle();
    // One entry means the dialog was opened once, and its name shows that the wrapper passed
    // itself as the context.
    EXPECT_EQ(presented, QStringList{QStringLiteral("settingsScreenWrapper")});
    EXPECT_FALSE(bars->isShowing()) << "the checking bar is gone";
    delete settings;
}

TEST_F(SettingsRoutes, WithoutAHookCheckNowDoesNothingAndWithoutAnUpdaterThereIsNoUpdatesSection)
{
    // No hook is given, so the button is there but disabled.
    auto* settings = wrapper({});
    ASSERT_NE(settings->screen()->checkNowButton(), nullptr);
    EXPECT_FALSE(settings->screen()->checkNowButton()->isEnabled());
    delete settings;
    SettingsScreenWrapper::Options store;
    // Without an in-app updater the whole section is left out, so checkNowButton() gives null and
    // not a disabled button. Code that uses it has to allow for that.
    store.hasInAppUpdater = false;
    settings = wrapper(store);
    EXPECT_EQ(settings->screen()->checkNowButton(), nullptr);
    EXPECT_FALSE(settings->screen()->sectionTitles().contains(QStringLiteral("Updates")));
    delete settings;
}

TEST_F(SettingsRoutes, ManageOpensTheTrustedServersPageAndItsBackReturns)
{
    auto* settings = wrapper({});
    clickCentre(settings->screen()->manageTrustedButton());
    settle();
    // A QPointer turns null when its object is destroyed. The check after the back button
    // therefore proves that the page was deleted and not merely hidden.
    QPointer<QWidget> trusted = settings->trustedServersPage();
    ASSERT_NE(trusted, nullptr);
    EXPECT_TRUE(trusted->isVisible());
    // The settings screen is hidden under the trusted servers page and kept, so it can be shown
    // again on the way back.
    EXPECT_FALSE(settings->screen()->isVisible());
    EXPECT_NE(qobject_cast<TrustedServersScreenWrapper*>(trusted.data()), nullptr);
    clickCentre(trusted->findChild<QWidget*>(QStringLiteral("backButton")));
    settle();
    EXPECT_TRUE(trusted.isNull());
    EXPECT_TRUE(settings->screen()->isVisible());
    delete settings;
}

TEST_F(SettingsRoutes, PushesOfTheAccountCard)
{
    auth->setSignedIn(true);
    router->go("/servers");
    settle();
    router->push("/settings");
    auto* settings = page<SettingsScreenWrapper>();
    ASSERT_NE(settings, nullptr);
    clickCentre(settings->screen()->accountSection()->changePasswordButton());
    EXPECT_EQ(at(), "/change-password");
    router->pop();
    settle();
    // The pop uncovers the settings page again, so the wrapper is fetched anew and not taken from
    // before the push.
    settings = page<SettingsScreenWrapper>();
    // With the session's password known, the setup page can start without asking for it.
    auth->sessionPasswordKnown = true;
    clickCentre(settings->screen()->accountSection()->recoveryKeyButton());
    EXPECT_EQ(at(), "/recovery-key-setup");
    settle();
    // No click was made on the setup page: the request goes out as the page opens, and by the flow
    // that takes no password.
    EXPECT_EQ(auth->flows(), QStringList{QStringLiteral("setupRecoveryKey")});
}

TEST_F(SettingsRoutes, RecoveryKeyAfterARestoredSessionAsksForThePassword)
{
    auth->setSignedIn(true);
    // The notifier now has no password to work with, so the setup page must ask the user before it
    // can send a request.
    auth->sessionPasswordKnown = false;
    router->go("/servers");
    settle();
    router->push("/settings");
    auto* settings = page<SettingsScreenWrapper>();
    ASSERT_NE(settings, nullptr);
    clickCentre(settings->screen()->accountSection()->recoveryKeyButton());
    auto* setup = page<RecoveryKeySetupScreenWrapper>();
    ASSERT_NE(setup, nullptr);
    settle();
    QVDialog* asking = dialog();
    ASSERT_NE(asking, nullptr) << "the password is asked for";
    auto* edit = asking->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    edit->setText(QStringLiteral("account password"));
    // Return in the field submits the dialog, so no button has to be found.
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    // A typed password goes by a flow of its own, which carries the text as its argument. The key
    // then on screen must be the one the notifier holds.
    EXPECT_EQ(auth->flows(), QStringList{QStringLiteral("setupRecoveryKeyWithPassword")});
    EXPECT_EQ(auth->calls.front().args, QStringList{QStringLiteral("account password")});
    EXPECT_EQ(setup->screen()->shownKey(), *auth->recoveryKey);
}

TEST_F(SettingsRoutes, RecoveryKeyPasswordCancelledShowsTheFailureAndRetryAsksAgain)
{
    auth->setSignedIn(true);
    auth->sessionPasswordKnown = false;
    router->go("/recovery-key-setup");
    auto* setup = page<RecoveryKeySetupScreenWrapper>();
    ASSERT_NE(setup, nullptr);
    settle();
    ASSERT_NE(dialog(), nullptr);
    // An invalid QVariant is the dialog's result without a password, as when the user cancels.
    dialog()->finish(QVariant());
    settle();
    EXPECT_TRUE(setup->screen()->hasFailed());
    EXPECT_TRUE(auth->flows().isEmpty()) << "no request without a password";
    settle();
    // The first dialog must be gone before the retry. Otherwise the last check could find the old
    // one and pass without a new question.
    ASSERT_EQ(dialog(), nullptr);
    clickCentre(setup->screen()->retryButton());
    settle();
    EXPECT_NE(dialog(), nullptr);
}

TEST_F(SettingsRoutes, EveryRouteButNodeJsHasAScreen)
{
    // The Node.js tools are not built yet; every other route has its page.
    auto screens = env.container.read(appScreensProvider.ref());
    QStringList missing;
    // A std::function and not a plain lambda, because the walk has to call itself for the child
    // routes.
    std::function<void(const QList<RouteDefinition>&)> walk = [&](const QList<RouteDefinition>& routes) {
        for (const RouteDefinition& route : routes) {
            // Routes and screens are matched by name. A route added to the table without a screen
            // lands in the missing list, and the failure message names it.
            if (!screens->contains(route.name) && route.name != QLatin1String(AppRouteNames::nodejs))
                missing << route.name;
            walk(route.children);
        }
    };
    walk(appRouteTable(*screens, {}));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
}
