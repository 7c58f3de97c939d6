// The account screens on the app's router against the real account service
// (started by the account_service CTest fixture): register, the recovery key
// shown once, sign out, sign in, and recovery with the key.

#include "e2e/account_device.h"

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/account_screen_wrappers.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "features/auth/views/forgot_password_screen.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/recover_with_key_screen.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/auth/widgets/auth_error_banner.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_text_field.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QRegularExpression>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

void fill(AuthTextField* field, const QString& text)
{
    field->lineEdit()->setText(text);
}

class AccountScreensE2E : public ::testing::Test
{
protected:
    AccountScreensE2E()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        // The screens' pauses run on a hand-driven clock; the network on real time.
        device.container.overrideWithValue<TimerSource>(timerSourceProvider, screenTimers);
        device.auth();
        router = device.container.read(appRouterProvider.ref());
        view = std::make_unique<RouterView>(router.get());
        view->setTransitionDuration(std::chrono::milliseconds(0));
        view->resize(1280, 800);
        view->show();
    }
    ~AccountScreensE2E() override
    {
        view.reset();
        QVMotion::setAnimationsEnabled(true);
    }

    QString at() const { return router->currentLocation().toString(); }
    // Waits, with the event loop running, until the router shows `location`.
    bool reaches(const QString& location)
    {
        const bool ok = waitFor([&] { return at() == location; }, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ok;
    }
    template <class Wrapper> auto* screen()
    {
        auto* wrapper = qobject_cast<Wrapper*>(view->currentPage());
        EXPECT_NE(wrapper, nullptr) << at().toStdString();
        return wrapper ? wrapper->screen() : nullptr;
    }

    RecordingProxy proxy;
    AccountDevice device{proxy.baseUrl()};
    std::shared_ptr<ManualClock> screenTimers = std::make_shared<ManualClock>();
    std::shared_ptr<Router> router;
    std::unique_ptr<RouterView> view;
};

TEST_F(AccountScreensE2E, RegisterSignOutSignInAndRecoverWithTheKey)
{
    const QString email = AccountServiceEnv::freshEmail("screens");
    ASSERT_TRUE(reaches("/"));

    // Register: on to the recovery key, shown once, then home.
    router->go("/register");
    ASSERT_TRUE(reaches("/register"));
    RegisterScreen* registration = screen<RegisterScreenWrapper>();
    ASSERT_TRUE(registration);
    fill(registration->emailField(), "  " + email.toUpper() + " ");
    fill(registration->passwordField(), kPassword);
    fill(registration->confirmField(), kPassword);
    registration->submit();
    ASSERT_TRUE(reaches("/recovery-key-setup"));
    RecoveryKeySetupScreen* setup = screen<RecoveryKeySetupScreenWrapper>();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitFor([&] { return !setup->isGenerating(); }, 30000));
    ASSERT_FALSE(setup->hasFailed());
    const QString key = setup->shownKey();
    EXPECT_TRUE(QRegularExpression("^([0-9A-F]{4}-){7}[0-9A-F]{4}$").match(key).hasMatch())
        << key.toStdString();
    setup->confirmBox()->click();
    setup->continueButton()->button()->click();
    ASSERT_TRUE(reaches("/servers/add"));
    // The key went to the service only as its hash and a wrapped vault key.
    for (const RecordingProxy::Seen& seen : proxy.seen())
        EXPECT_EQ(seen.body.find(key.toStdString()), std::string::npos) << seen.target;

    // Sign out: a signed-in route sends the user to sign in.
    runTask(device.auth()->logout());
    ASSERT_TRUE(reaches("/login"));

    // Sign in: the redirect goes home (no saved server: the servers list).
    LoginScreen* login = screen<LoginScreenWrapper>();
    ASSERT_TRUE(login);
    fill(login->emailField(), email);
    fill(login->passwordField(), kPassword);
    login->submit();
    ASSERT_TRUE(reaches("/servers"));

    // Forgot the password: recover with the key and a new password.
    runTask(device.auth()->logout());
    ASSERT_TRUE(reaches("/login"));
    router->go("/forgot-password");
    ASSERT_TRUE(reaches("/forgot-password"));
    screen<ForgotPasswordScreenWrapper>()->useRecoveryKeyButton()->click();
    ASSERT_TRUE(reaches("/recover-with-key"));
    RecoverWithKeyScreen* recover = screen<RecoverWithKeyScreenWrapper>();
    ASSERT_TRUE(recover);
    fill(recover->emailField(), email);
    fill(recover->keyField(), key.toLower().remove('-'));
    EXPECT_EQ(recover->keyField()->text(), key);
    fill(recover->passwordField(), kNewPassword);
    fill(recover->confirmField(), kNewPassword);
    recover->submit();
    ASSERT_TRUE(waitFor([&] { return recover->isSuccess() || !recover->errorBanner()->isHidden(); }, 30000));
    ASSERT_TRUE(recover->isSuccess());
    EXPECT_EQ(at(), "/recover-with-key"); // the success view stays for 2 seconds
    screenTimers->advance(std::chrono::milliseconds(2000));
    screenTimers->advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(reaches("/servers/add"));

    // The new password signs in.
    runTask(device.auth()->logout());
    EXPECT_TRUE(runTask(device.auth()->login(email, kNewPassword)))
        << device.auth()->state().error.value_or(QString()).toStdString();
}

} // namespace
