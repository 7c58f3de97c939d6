/*
 * Drives the account screens through the app's real router and view, by clicks and filled fields,
 * and checks the location and page stack that result. The fixture puts a fake sign-in notifier
 * into the container before the router is read, and keeps servers in a temporary store. Actions
 * are followed by `settle`, which handles pending events and deletes dropped pages, so a screen
 * pointer holds only while its page is open. The pause after a recovery is stepped through with
 * the container's clock, not by waiting.
 */
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/account_screen_wrappers.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "features/auth/views/change_password_screen.h"
#include "features/auth/views/forgot_password_screen.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/recover_with_key_screen.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/auth/widgets/auth_error_banner.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_text_field.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"

#include "support/click_centre.h"
#include "support/fake_auth_notifier.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::clickCentre;
using quorvanth::testing::FakeAuthNotifier;

namespace {

// Only the id varies, and the name follows it: "A" gives "SA". The timestamp is fixed, so results
// do not depend on the time of the run.
ServerModel server(const QString& id)
{
    ServerModel s;
    s.id = id;
    s.name = QStringLiteral("S") + id;
    s.host = QStringLiteral("h");
    s.port = 22;
    s.username = QStringLiteral("u");
    s.updatedAt = Timestamp::fromMicrosecondsSinceEpoch(1);
    return s;
}

void fill(AuthTextField* field, const QString& text)
{
    // `setText` emits `textChanged` but not `textEdited`, so only logic tied to the former notices
    // this input.
    field->lineEdit()->setText(text);
}

// The app's router and its view over a container whose sign-in notifier is
// a fake, with real saved servers in a temporary box store.
class AccountRoutes : public ::testing::Test
{
protected:
    AccountRoutes()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        // Without animations, and with the zero transition duration below, a page change needs no
        // real time to finish.
        QVMotion::setAnimationsEnabled(false);
        // The override comes before the router is read, so that what is built from `authProvider`
        // gets the fake.
        env.container.overrideWithValue<AuthNotifier>(authProvider, auth);
        router = env.container.read(appRouterProvider.ref());
        view = std::make_unique<RouterView>(router.get());
        view->setTransitionDuration(std::chrono::milliseconds(0));
        view->resize(1280, 800);
        // The view must really be shown, because `isVisible` on a child is true only when its
        // ancestors are visible too.
        view->show();
        settle();
    }
    ~AccountRoutes() override
    {
        // The view works on a raw pointer to the router, so it goes first. The animation switch is
        // shared by the whole process and has to be set back for later tests.
        view.reset();
        QVMotion::setAnimationsEnabled(true);
    }

    // Also deletes the pages the view let go (deleteLater waits for a
    // running event loop otherwise).
    void settle()
    {
        quorvanth::testing::ServersContainer::drainEvents();
        // Runs after the draining, so that deletions requested by the events just handled are
        // carried out as well. The null receiver means all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList stack() const
    {
        QStringList names;
        for (const RoutePage& page : router->pages())
            names << page.match.name;
        return names;
    }
    QString at() const { return router->currentLocation().toString(); }
    template <class Wrapper> Wrapper* page()
    {
        // Settling first makes sure that the page belongs to the latest navigation. On a mismatch
        // the failure prints the location where the routing really ended.
        settle();
        auto* wrapper = qobject_cast<Wrapper*>(view->currentPage());
        EXPECT_NE(wrapper, nullptr) << at().toStdString();
        return wrapper;
    }
    void save(const QString& id)
    {
        // Writes to the repository directly and not through `serversProvider`, so a test whose
        // list was loaded earlier depends on a reload to see the new server.
        quorvanth::testing::runTask(
            env.container.read(serversRepositoryProvider.ref())->saveServer(server(id)));
    }
    void signIn()
    {
        auth->setSignedIn(true);
        // Lets a navigation set off by the sign-in finish before the test starts its own.
        settle();
    }

    // Members are destroyed in reverse order, so the container outlives the router and the view
    // that came from it.
    quorvanth::testing::ServersContainer env;
    std::shared_ptr<FakeAuthNotifier> auth = std::make_shared<FakeAuthNotifier>();
    std::shared_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

TEST_F(AccountRoutes, LinksBetweenTheSignedOutScreens)
{
    router->go("/login");
    clickCentre(page<LoginScreenWrapper>()->screen()->forgotPasswordLink());
    EXPECT_EQ(at(), "/forgot-password");
    // The stack was replaced on the way, so the back link goes to "/login".
    EXPECT_FALSE(router->canPop());
    clickCentre(page<ForgotPasswordScreenWrapper>()->screen()->backLink());
    EXPECT_EQ(at(), "/login");

    clickCentre(page<LoginScreenWrapper>()->screen()->signUpLink());
    EXPECT_EQ(at(), "/register");
    clickCentre(page<RegisterScreenWrapper>()->screen()->signInLink());
    EXPECT_EQ(at(), "/login");

    router->go("/forgot-password");
    page<ForgotPasswordScreenWrapper>()->screen()->useRecoveryKeyButton()->click();
    EXPECT_EQ(at(), "/recover-with-key");
    clickCentre(page<RecoverWithKeyScreenWrapper>()->screen()->backLink());
    EXPECT_EQ(at(), "/forgot-password");

    // Where there is a page below, the back links pop to it.
    router->go("/login");
    router->push("/recover-with-key");
    settle();
    // Escape acts as the back link. The link led to "/forgot-password" above when no page was
    // below, so arriving at "/login" here proves a pop.
    QTest::keyClick(page<RecoverWithKeyScreenWrapper>()->screen()->emailField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(at(), "/login");
}

TEST_F(AccountRoutes, SignedOutUsersCannotOpenTheSignedInAccountRoutes)
{
    for (const char* location : {"/recovery-key-setup", "/change-password"}) {
        SCOPED_TRACE(location);
        router->go(location);
        settle();
        EXPECT_EQ(at(), "/login");
    }
    EXPECT_TRUE(auth->calls.empty()); // no key was made for a signed-out user
}

TEST_F(AccountRoutes, SignInLeavesTheSignInRouteByTheRedirect)
{
    // Saved before the sign-in, so that the redirect finds a server to open.
    save("A");
    router->go("/login");
    LoginScreen* screen = page<LoginScreenWrapper>()->screen();
    fill(screen->emailField(), "ann@example.com");
    fill(screen->passwordField(), "pw");
    // The test does not navigate after this. Once the status changes, the redirect moves the user
    // off "/login" to the first server.
    screen->submit();
    settle();
    EXPECT_EQ(at(), "/browser/A?autoConnect=false");
}

TEST_F(AccountRoutes, RegistrationLeadsToTheKeySetupAndThenHome)
{
    struct Case
    {
        QStringList saved;
        bool skip;
        QString home;
    };
    // With no servers the registration ends on the add page, where the redirect's own start page
    // would be "/servers". The skip link and the continue button lead home alike.
    const Case cases[] = {
        {{}, false, "/servers/add"},
        {{"A", "B"}, false, "/browser/A?autoConnect=false"},
        {{"A"}, true, "/browser/A?autoConnect=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home.toStdString());
        // Each round starts signed out and with an empty store, since the cases share one fixture.
        auth->setSignedIn(false);
        quorvanth::testing::runTask(env.container.read(serversRepositoryProvider.ref())->clearAll());
        for (const QString& id : c.saved)
            save(id);
        // The repository was changed behind the provider, so its list from the previous round has
        // to be dropped.
        env.container.invalidate(serversProvider.ref());
        router->go("/register");
        RegisterScreen* screen = page<RegisterScreenWrapper>()->screen();
        fill(screen->emailField(), "ann@example.com");
        fill(screen->passwordField(), "exactly12chr");
        fill(screen->confirmField(), "exactly12chr");
        screen->submit();
        // Checked without settling: the location must have changed by the time `submit` returns.
        EXPECT_EQ(at(), "/recovery-key-setup");
        RecoveryKeySetupScreen* setup = page<RecoveryKeySetupScreenWrapper>()->screen();
        // The screen has to show the very key that the notifier made, as that is the one the user
        // writes down.
        EXPECT_EQ(setup->shownKey(), *auth->recoveryKey);
        if (c.skip) {
            clickCentre(setup->skipLink());
        } else {
            setup->confirmBox()->click();
            setup->continueButton()->button()->click();
        }
        settle();
        EXPECT_EQ(at(), c.home);
        // Neither page may remain in the stack, or Back would lead from the home page to the key
        // or the registration form.
        EXPECT_FALSE(stack().contains("recoveryKeySetup"));
        EXPECT_FALSE(stack().contains("register"));
    }
}

TEST_F(AccountRoutes, KeySetupOpenedFromTheSettingsGoesHomeNotBack)
{
    signIn();
    router->go("/settings");
    router->push("/recovery-key-setup");
    RecoveryKeySetupScreen* setup = page<RecoveryKeySetupScreenWrapper>()->screen();
    clickCentre(setup->skipLink());
    settle();
    EXPECT_EQ(at(), "/servers/add");
    // The settings page is gone too. The two names are the nested add route and its parent, not a
    // leftover of the push.
    EXPECT_EQ(stack(), QStringList({"servers", "add-server"}));
}

TEST_F(AccountRoutes, ChangePasswordPopsBackToTheSettings)
{
    signIn();
    router->go("/settings");
    router->push("/change-password");
    ChangePasswordScreen* screen = page<ChangePasswordScreenWrapper>()->screen();
    clickCentre(screen->backLink());
    settle();
    EXPECT_EQ(at(), "/settings");

    router->push("/change-password");
    // Fetched again, because the first screen was let go when the back link popped it.
    screen = page<ChangePasswordScreenWrapper>()->screen();
    fill(screen->currentField(), "old password");
    fill(screen->newField(), "a new password");
    fill(screen->confirmField(), "a new password");
    screen->submit();
    settle();
    // Stops the test here if the change failed, as the done button belongs to the success view.
    ASSERT_TRUE(screen->isSuccess());
    screen->doneButton()->button()->click();
    settle();
    EXPECT_EQ(at(), "/settings");
    // One entry for two visits: leaving by the back link starts no flow.
    EXPECT_EQ(auth->flows(), QStringList({"changePassword"}));
}

TEST_F(AccountRoutes, RecoveryReloadsTheServersBeforeGoingHome)
{
    router->go("/recover-with-key");
    // The list as it was before the recovery: empty.
    auto before = env.container.watch(serversProvider.ref());
    // Loads the list and, with the subscription held in `before`, keeps the empty result in place.
    // Reaching server R later is therefore possible only if the list is read again.
    EXPECT_TRUE(quorvanth::testing::runTask(before->future()).isEmpty());
    RecoverWithKeyScreen* screen = page<RecoverWithKeyScreenWrapper>()->screen();
    fill(screen->emailField(), "ann@example.com");
    fill(screen->keyField(), QString(32, 'a'));
    fill(screen->passwordField(), "a long new password");
    fill(screen->confirmField(), "a long new password");
    screen->submit();
    settle();
    // The recovery's sync saved the account's server.
    save("R");
    ASSERT_TRUE(screen->isSuccess());
    EXPECT_EQ(at(), "/recover-with-key"); // the success view stays
    // The page is still there after 2000 ms and gone after 2500 ms in all, so the pause ends
    // between those two points.
    env.clock->advance(std::chrono::milliseconds(2000));
    settle();
    EXPECT_EQ(at(), "/recover-with-key");
    env.clock->advance(std::chrono::milliseconds(500));
    settle();
    EXPECT_EQ(at(), "/browser/R?autoConnect=false");
}

TEST_F(AccountRoutes, LeavingDuringThePostRecoveryPauseCancelsTheNavigation)
{
    router->go("/recover-with-key");
    RecoverWithKeyScreen* screen = page<RecoverWithKeyScreenWrapper>()->screen();
    fill(screen->emailField(), "ann@example.com");
    fill(screen->keyField(), QString(32, 'a'));
    fill(screen->passwordField(), "a long new password");
    fill(screen->confirmField(), "a long new password");
    screen->submit();
    settle();
    // 2200 ms is late in the pause, and with the 1000 ms below the clock reaches 3200 ms, past the
    // point where the previous test had already gone home. A navigation left pending would thus
    // have replaced "/settings".
    env.clock->advance(std::chrono::milliseconds(2200));
    router->go("/settings");
    settle();
    env.clock->advance(std::chrono::milliseconds(1000));
    settle();
    EXPECT_EQ(at(), "/settings");
}

TEST_F(AccountRoutes, SignInErrorsFromOtherFlowsShowOnTheSignInScreen)
{
    // Set before the screen exists, so the screen must take up an error that is already there and
    // not just later changes. Clearing it must hide the banner at once, without settling.
    auth->setError(QStringLiteral("Invalid recovery key"));
    router->go("/login");
    LoginScreen* screen = page<LoginScreenWrapper>()->screen();
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    auth->clearError();
    EXPECT_FALSE(screen->errorBanner()->isVisible());
}

} // namespace
