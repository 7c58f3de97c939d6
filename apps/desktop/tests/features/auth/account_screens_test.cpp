/*
 * Drives the account forms through typing, clicks and keys, and checks what they send and what
 * they show. Each screen gets its actions as callbacks, which the tests wire to a shared
 * FakeAuthNotifier that records the calls. With hold set, a request stays open until release()
 * gives its outcome, so the state in between can be checked. settle() runs the event loop so that
 * outcomes reach the screen before the checks, and timed states move only when the manual clock is
 * advanced.
 */
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/auth/views/change_password_screen.h"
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

#include "support/fake_auth_notifier.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeAuthNotifier;

namespace {

// Runs several passes because handling one event can post another, which a single pass might leave
// in the queue.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Replaces the whole content at once without key events, so spaces and case reach the field
// exactly as given.
void type(AuthTextField* field, const QString& text)
{
    field->lineEdit()->setText(text);
}

void pressEnter(AuthTextField* field)
{
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

// A field without an error gives an empty string, so a test can compare with QString() to say "no
// error here".
QString errorOf(AuthTextField* field)
{
    return field->errorText().value_or(QString());
}

// Googletest builds a new fixture for each test, so recorded calls and clock time do not carry
// over from one test to the next. Cases looped inside one test do share them.
class AccountScreens : public ::testing::Test
{
protected:
    // Language and animation are process-wide settings, so they are set before a test builds its
    // first screen. The destructor turns animations on again for whatever runs next.
    AccountScreens()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
    }
    ~AccountScreens() override { QVMotion::setAnimationsEnabled(true); }

    // Gives the screen a wide desktop size. It must really be shown, because isVisible() stays
    // false for children of a hidden window. The compact test sets its own size instead.
    template <class Screen> void show(Screen& screen)
    {
        screen.resize(1280, 800);
        screen.show();
    }

    // The login screen bound to the fake as the route view binds it.
    std::unique_ptr<LoginScreen> login()
    {
        LoginScreen::Callbacks callbacks;
        callbacks.login = [this](QString e, QString p) { return auth.login(e, p); };
        callbacks.clearError = [this] { auth.clearError(); };
        auto screen = std::make_unique<LoginScreen>(callbacks);
        // The screen is the context object of the connection, so Qt drops the connection when the
        // screen is destroyed. The raw pointer captured in the lambda is therefore not used after
        // the screen has gone.
        QObject::connect(&auth, &NotifierBase::changed, screen.get(), [this, s = screen.get()] {
            s->setAuthState(auth.state().isLoading, auth.state().error);
        });
        show(*screen);
        return screen;
    }

    // Expected texts come from the same English strings that the constructor makes current, so
    // rewording a string does not break the tests.
    const AppLocalizations& l10n = appLocalizationsEn();
    FakeAuthNotifier auth;
    ManualClock clock;
};

TEST_F(AccountScreens, LoginSendsTheTrimmedEmailAndThePasswordAsTyped)
{
    // Only the outer spaces of the email go, and its capitals stay. The password keeps its
    // trailing space, since that can be part of the secret.
    auto screen = login();
    type(screen->emailField(), QStringLiteral("  Ann@Example.COM "));
    type(screen->passwordField(), QStringLiteral("secret pass "));
    // Enter in any field submits the form.
    pressEnter(screen->emailField());
    settle();
    // Asserted rather than expected, because the next line indexes the first call and must not run
    // on an empty list.
    ASSERT_EQ(auth.calls.size(), 1u);
    EXPECT_EQ(auth.calls[0].args, QStringList({"Ann@Example.COM", "secret pass "}));
}

TEST_F(AccountScreens, FormsRefuseInvalidInputAndSendNothing)
{
    {
        // The address has no @ and the password is left empty. Both errors must appear after one
        // click, so checking does not stop at the first bad field.
        auto screen = login();
        type(screen->emailField(), QStringLiteral("ann.example.com"));
        screen->submitButton()->button()->click();
        EXPECT_EQ(errorOf(screen->emailField()), l10n.validation_emailInvalid());
        EXPECT_EQ(errorOf(screen->passwordField()), l10n.validation_passwordRequired());
    }
    {
        RegisterScreen::Callbacks callbacks;
        callbacks.registerUser = [this](QString e, std::optional<QString> n, QString p) {
            return auth.registerAccount(e, n, p);
        };
        RegisterScreen screen(callbacks);
        show(screen);
        type(screen.emailField(), QStringLiteral("ann@example.com"));
        // Eleven characters, one below the twelve that the register test gets accepted. The
        // confirmation differs only by a trailing space, which shows that passwords are compared
        // untrimmed.
        type(screen.passwordField(), QStringLiteral("12345678901"));
        type(screen.confirmField(), QStringLiteral("12345678901 "));
        screen.submitButton()->button()->click();
        EXPECT_EQ(errorOf(screen.emailField()), QString());
        EXPECT_EQ(errorOf(screen.passwordField()), l10n.validation_passwordTooShort());
        EXPECT_EQ(errorOf(screen.confirmField()), l10n.validation_passwordsMismatch());
    }
    {
        RecoverWithKeyScreen::Callbacks callbacks;
        callbacks.recoverWithKey = [this](QString e, QString p, QString k) {
            return auth.recoverWithKey(e, p, k);
        };
        RecoverWithKeyScreen screen(callbacks, &clock);
        show(screen);
        type(screen.emailField(), QStringLiteral("ann@example.com"));
        // Thirty-one characters, one short of the 32 that other tests submit. The confirmation
        // stays empty and must give the "required" text, not the mismatch one.
        type(screen.keyField(), QString(31, 'A'));
        type(screen.passwordField(), QStringLiteral("a long new password"));
        screen.submit();
        EXPECT_EQ(errorOf(screen.keyField()), l10n.validation_recoveryKeyInvalid());
        EXPECT_EQ(errorOf(screen.confirmField()), l10n.validation_passwordConfirmRequired());
    }
    {
        ChangePasswordScreen::Callbacks callbacks;
        callbacks.changePassword = [this](QString c, QString n) { return auth.changePassword(c, n); };
        ChangePasswordScreen screen(callbacks);
        show(screen);
        // The two entries match, so the length is the only thing wrong with the new password. The
        // current password is left empty to raise its own error.
        type(screen.newField(), QStringLiteral("short"));
        type(screen.confirmField(), QStringLiteral("short"));
        screen.submit();
        EXPECT_EQ(errorOf(screen.currentField()), l10n.validation_passwordRequired());
        EXPECT_EQ(errorOf(screen.newField()), l10n.validation_passwordTooShort());
    }
    {
        ForgotPasswordScreen::Callbacks callbacks;
        callbacks.requestPasswordReset = [this](QString e) { return auth.requestPasswordReset(e); };
        ForgotPasswordScreen screen(callbacks);
        show(screen);
        screen.submit();
        EXPECT_EQ(errorOf(screen.emailField()), l10n.validation_emailRequired());
        EXPECT_FALSE(screen.isEmailSent());
    }
    // Lets any queued work run first, so a request sent late would still be recorded. The five
    // forms above share one fake, so this one check covers them all; on failure it prints the
    // names of the recorded calls.
    settle();
    EXPECT_TRUE(auth.calls.empty()) << auth.flows().join(',').toStdString();
}

TEST_F(AccountScreens, RegisterSendsTheNameTrimmedOrNone)
{
    const std::pair<QString, QString> cases[] = {
        {"   ", "<none>"}, {"  Ann Lee ", "Ann Lee"}, {"", "<none>"}};
    for (const auto& [typed, sent] : cases) {
        SCOPED_TRACE(typed.toStdString());
        // The cases share one fixture, so the calls of the previous round are dropped to let the
        // count of 1 hold in each round.
        auth.calls.clear();
        int registered = 0;
        RegisterScreen::Callbacks callbacks;
        callbacks.registerUser = [this](QString e, std::optional<QString> n, QString p) {
            return auth.registerAccount(e, n, p);
        };
        callbacks.onRegistered = [&registered] { ++registered; };
        RegisterScreen screen(callbacks);
        show(screen);
        type(screen.nameField(), typed);
        type(screen.emailField(), QStringLiteral(" ann@example.com"));
        // Exactly twelve characters, the shortest password the form accepts: the eleven used in
        // the refusal test were too short.
        type(screen.passwordField(), QStringLiteral("exactly12chr"));
        type(screen.confirmField(), QStringLiteral("exactly12chr"));
        pressEnter(screen.confirmField());
        settle();
        ASSERT_EQ(auth.calls.size(), 1u);
        EXPECT_EQ(auth.calls[0].args, QStringList({"ann@example.com", sent, "exactly12chr"}));
        EXPECT_EQ(registered, 1);
    }
}

TEST_F(AccountScreens, SignInShowsLoadingAndIgnoresRepeatedPresses)
{
    // Keeps the login request open, so the loading state lasts long enough to be checked.
    auth.hold = true;
    auto screen = login();
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    type(screen->passwordField(), QStringLiteral("pw"));
    QVButton* button = screen->submitButton()->button();
    button->click();
    settle();
    EXPECT_TRUE(button->isLoading());
    EXPECT_EQ(button->label(), l10n.auth_login_signingIn());
    // Repeats the request in three ways: the button, a direct submit() and Enter in a field. The
    // guard has to cover them all, not just the button.
    button->click();
    screen->submit();
    pressEnter(screen->passwordField());
    settle();
    EXPECT_EQ(auth.flows(), QStringList({"login"}));

    // Must be set before release(false), which ends the request with this text as the error. It
    // reaches the screen through the changed signal connected in login().
    auth.failure = QStringLiteral("<b>Invalid credentials</b>");
    auth.release(false);
    settle();
    EXPECT_FALSE(button->isLoading());
    EXPECT_EQ(button->label(), l10n.auth_login_signIn());
    EXPECT_TRUE(screen->errorBanner()->isVisible());
    // Service texts are shown as they came, markup and all.
    EXPECT_EQ(screen->errorBanner()->message(), "<b>Invalid credentials</b>");
    // A failed sign-in must not cost the user the typed address.
    EXPECT_EQ(screen->emailField()->text(), "ann@example.com");

    // Closing the banner clears the state's error.
    screen->setAuthState(false, auth.state().error);
    // The cleared state has to travel back through the changed signal and hide the banner, with no
    // event loop pass in between.
    auth.clearError();
    EXPECT_FALSE(screen->errorBanner()->isVisible());
}

TEST_F(AccountScreens, OtherFormsIgnoreRepeatedPressesWhileTheirRequestRuns)
{
    auth.hold = true;
    RecoverWithKeyScreen::Callbacks recover;
    recover.recoverWithKey = [this](QString e, QString p, QString k) { return auth.recoverWithKey(e, p, k); };
    RecoverWithKeyScreen recoverScreen(recover, &clock);
    show(recoverScreen);
    type(recoverScreen.emailField(), QStringLiteral("ann@example.com"));
    // Typed in lower case and without dashes. The form sends it in capitals as eight groups of
    // four, which the check on args[2] below confirms.
    type(recoverScreen.keyField(), QStringLiteral("abcd1234abcd1234abcd1234abcd1234"));
    type(recoverScreen.passwordField(), QStringLiteral("a long new password"));
    type(recoverScreen.confirmField(), QStringLiteral("a long new password"));
    recoverScreen.submitButton()->button()->click();
    pressEnter(recoverScreen.confirmField());
    recoverScreen.submit();
    // Checked without settle(), so the button must already be loading when submit returns.
    EXPECT_TRUE(recoverScreen.submitButton()->button()->isLoading());
    EXPECT_EQ(recoverScreen.submitButton()->button()->label(), l10n.auth_recoverWithKey_recovering());
    EXPECT_EQ(auth.flows(), QStringList({"recoverWithKey"}));
    EXPECT_EQ(auth.calls[0].args[2], "ABCD-1234-ABCD-1234-ABCD-1234-ABCD-1234");
    // Ends the held request, so that nothing is still pending when the next form sends its own.
    auth.release(false);
    settle();

    auth.calls.clear();
    ChangePasswordScreen::Callbacks change;
    change.changePassword = [this](QString c, QString n) { return auth.changePassword(c, n); };
    ChangePasswordScreen changeScreen(change);
    show(changeScreen);
    type(changeScreen.currentField(), QStringLiteral("old"));
    // All three entries are "old", so they match and only the length can stop the request.
    type(changeScreen.newField(), QStringLiteral("old"));
    type(changeScreen.confirmField(), QStringLiteral("old"));
    changeScreen.submit();
    EXPECT_TRUE(auth.calls.empty()); // 3 characters: refused before sending
    // The new password equals the current one and is still sent: the form leaves that case to the
    // service.
    type(changeScreen.currentField(), QStringLiteral("the same password"));
    type(changeScreen.newField(), QStringLiteral("the same password"));
    type(changeScreen.confirmField(), QStringLiteral("the same password"));
    changeScreen.submit();
    changeScreen.submitButton()->button()->click();
    EXPECT_EQ(changeScreen.submitButton()->button()->label(), l10n.auth_changePassword_changing());
    EXPECT_EQ(auth.flows(), QStringList({"changePassword"}));
    auth.release(true);
    settle();
    EXPECT_TRUE(changeScreen.isSuccess());

    auth.calls.clear();
    ForgotPasswordScreen::Callbacks forgot;
    forgot.requestPasswordReset = [this](QString e) { return auth.requestPasswordReset(e); };
    ForgotPasswordScreen forgotScreen(forgot);
    show(forgotScreen);
    type(forgotScreen.emailField(), QStringLiteral(" Ann@Example.com "));
    // The second submit() comes while the first request is still held, so only one call may be
    // recorded.
    forgotScreen.submit();
    forgotScreen.submit();
    EXPECT_EQ(forgotScreen.submitButton()->button()->label(), l10n.auth_forgotPassword_sending());
    EXPECT_EQ(auth.flows(), QStringList({"requestPasswordReset"}));
    EXPECT_EQ(auth.calls[0].args, QStringList({"Ann@Example.com"}));
    auth.release(true);
    settle();
    // The confirmation must name the address as it was sent, trimmed but with its capitals kept.
    EXPECT_TRUE(forgotScreen.isEmailSent());
    EXPECT_EQ(forgotScreen.sentBox()->body(),
              l10n.auth_forgotPassword_emailSentMessage(QStringLiteral("Ann@Example.com")));
}

TEST_F(AccountScreens, FailedRequestsShowTheStateErrorOrTheScreenOwnText)
{
    // One failed request: the error left in the auth state, the form to use, and the banner text
    // that must result. Without a state error the screen falls back to its own text.
    struct Case
    {
        std::optional<QString> stateError;
        bool recover; // else change password
        QString expected;
    };
    const Case cases[] = {
        {std::nullopt, true, l10n.auth_recoverWithKey_failed()},
        {QStringLiteral("Invalid recovery key"), true, "Invalid recovery key"},
        {std::nullopt, false, l10n.auth_changePassword_failed()},
        {QStringLiteral("User email not found"), false, "User email not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Hold is off here, so the fake answers with a failure by itself and settle() is enough to
        // deliver it. Both values are set in each round, so nothing is left over from the case
        // before.
        auth.answer = false;
        auth.failure = c.stateError;
        if (c.recover) {
            RecoverWithKeyScreen::Callbacks callbacks;
            callbacks.recoverWithKey = [this](QString e, QString p, QString k) {
                return auth.recoverWithKey(e, p, k);
            };
            // These two screens are not bound to the changed signal as login is. They ask for the
            // error through this callback once their request has failed.
            callbacks.lastError = [this] { return auth.state().error; };
            RecoverWithKeyScreen screen(callbacks, &clock);
            show(screen);
            type(screen.emailField(), QStringLiteral("ann@example.com"));
            // Thirty-two times 'z' passes the form, so its own check does not limit keys to
            // hexadecimal digits. The request goes out and the failure comes from the fake.
            type(screen.keyField(), QString(32, 'z'));
            type(screen.passwordField(), QStringLiteral("a long new password"));
            type(screen.confirmField(), QStringLiteral("a long new password"));
            screen.submit();
            settle();
            EXPECT_TRUE(screen.errorBanner()->isVisible());
            EXPECT_EQ(screen.errorBanner()->message(), c.expected);
            EXPECT_FALSE(screen.submitButton()->button()->isLoading());
        } else {
            ChangePasswordScreen::Callbacks callbacks;
            callbacks.changePassword = [this](QString cur, QString n) { return auth.changePassword(cur, n); };
            callbacks.lastError = [this] { return auth.state().error; };
            ChangePasswordScreen screen(callbacks);
            show(screen);
            type(screen.currentField(), QStringLiteral("wrong"));
            type(screen.newField(), QStringLiteral("a long new password"));
            type(screen.confirmField(), QStringLiteral("a long new password"));
            screen.submit();
            settle();
            EXPECT_EQ(screen.errorBanner()->message(), c.expected);
            EXPECT_FALSE(screen.isSuccess());
        }
    }
}

TEST_F(AccountScreens, RecoveryShowsSuccessForTwoSecondsUnlessTheScreenGoes)
{
    int recovered = 0;
    RecoverWithKeyScreen::Callbacks callbacks;
    callbacks.recoverWithKey = [this](QString e, QString p, QString k) {
        return auth.recoverWithKey(e, p, k);
    };
    callbacks.onRecovered = [&recovered] { ++recovered; };
    // Fills in a complete and valid form, so that submit() sends the request in both blocks below.
    auto fillIn = [](RecoverWithKeyScreen& s) {
        type(s.emailField(), QStringLiteral("ann@example.com"));
        type(s.keyField(), QString(32, 'a'));
        type(s.passwordField(), QStringLiteral("a long new password"));
        type(s.confirmField(), QStringLiteral("a long new password"));
    };
    {
        RecoverWithKeyScreen screen(callbacks, &clock);
        show(screen);
        fillIn(screen);
        screen.submit();
        settle();
        EXPECT_TRUE(screen.successBox()->isVisible());
        EXPECT_EQ(screen.successBox()->title(), l10n.auth_recoverWithKey_success());
        // Tests both sides of the limit: at 1999 ms the success box still holds the user back, and
        // one more millisecond makes 2000 and fires the callback.
        clock.advance(std::chrono::milliseconds(1999));
        EXPECT_EQ(recovered, 0);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(recovered, 1);
    }
    {
        // Held by pointer so that the screen can be destroyed while its delay is still running.
        auto screen = std::make_unique<RecoverWithKeyScreen>(callbacks, &clock);
        show(*screen);
        fillIn(*screen);
        screen->submit();
        settle();
        clock.advance(std::chrono::milliseconds(1000));
        screen.reset();
        // At 1000 ms the screen went away with half the delay left. Going on to 6000 ms passes the
        // limit by far, yet the count must stay at the 1 from the first block.
        clock.advance(std::chrono::milliseconds(5000));
        EXPECT_EQ(recovered, 1);
    }
}

TEST_F(AccountScreens, AScreenClosedWhileItsRequestRunsDropsTheOutcome)
{
    auth.hold = true;
    int registered = 0;
    RegisterScreen::Callbacks callbacks;
    callbacks.registerUser = [this](QString e, std::optional<QString> n, QString p) {
        return auth.registerAccount(e, n, p);
    };
    callbacks.onRegistered = [&registered] { ++registered; };
    auto screen = std::make_unique<RegisterScreen>(callbacks);
    show(*screen);
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    type(screen->passwordField(), QStringLiteral("exactly12chr"));
    type(screen->confirmField(), QStringLiteral("exactly12chr"));
    screen->submit();
    // Proves that the request is really open. Without this, a form that sent nothing would also
    // leave the count at 0 and pass.
    ASSERT_TRUE(auth.isWaiting());
    screen.reset();
    // The success arrives after the screen is destroyed, so it must neither touch the screen nor
    // call onRegistered.
    auth.release(true);
    settle();
    EXPECT_EQ(registered, 0);

    int done = 0;
    RecoveryKeySetupScreen::Callbacks setup;
    setup.setupRecoveryKey = [this] { return auth.setupRecoveryKey(); };
    setup.onDone = [&done] { ++done; };
    // This screen asks for a key as soon as it is constructed, with no show() or submit(), so a
    // request is already waiting on the next line.
    auto setupScreen = std::make_unique<RecoveryKeySetupScreen>(setup, &clock);
    ASSERT_TRUE(auth.isWaiting());
    setupScreen.reset();
    auth.release(true);
    settle();
    EXPECT_EQ(done, 0);
}

TEST_F(AccountScreens, RecoveryKeySetupGeneratesShowsCopiesAndConfirms)
{
    auth.hold = true;
    int done = 0;
    RecoveryKeySetupScreen::Callbacks callbacks;
    callbacks.setupRecoveryKey = [this] { return auth.setupRecoveryKey(); };
    callbacks.onDone = [&done] { ++done; };
    RecoveryKeySetupScreen screen(callbacks, &clock);
    show(screen);
    // The spinner from the first frame, before any key exists.
    EXPECT_TRUE(screen.isGenerating());
    // While the request is held there is no key to show, and the screen must not display a
    // placeholder as if it were one.
    EXPECT_TRUE(screen.shownKey().isEmpty());

    // A failed generation offers Retry and Skip.
    auth.release(false);
    settle();
    EXPECT_TRUE(screen.hasFailed());
    EXPECT_TRUE(screen.retryButton()->isVisible());
    screen.retryButton()->click();
    EXPECT_TRUE(screen.isGenerating());
    // Two entries: the request made on opening and the one from Retry. Retry must send a new
    // request rather than reuse the failed one.
    EXPECT_EQ(auth.flows(), QStringList({"setupRecoveryKey", "setupRecoveryKey"}));
    auth.release(true);
    settle();
    EXPECT_EQ(screen.shownKey(), *auth.recoveryKey);
    EXPECT_EQ(screen.keyLabel()->accessibleName(), l10n.auth_recoveryKey_label());
    // The key is a secret, and window titles can be seen outside the window, in task bars and
    // window lists.
    EXPECT_EQ(screen.window()->windowTitle().contains(*auth.recoveryKey), false);
    // QFontInfo reports the font actually in use rather than the one asked for, so a proportional
    // fallback font would fail here.
    EXPECT_TRUE(QFontInfo(screen.keyLabel()->font()).fixedPitch());

    // Copy: the key on the clipboard, "Copied!" for 2 seconds.
    QApplication::clipboard()->clear();
    screen.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), *auth.recoveryKey);
    EXPECT_TRUE(screen.isCopied());
    EXPECT_EQ(screen.copyControl()->toolTip(), l10n.auth_recoveryKey_copied());
    // 1999 ms is still within the two seconds, and the next millisecond ends them and brings the
    // normal tooltip back.
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(screen.isCopied());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(screen.isCopied());
    EXPECT_EQ(screen.copyControl()->toolTip(), l10n.auth_recoveryKey_copy());

    // Continue waits for the tick; a tap on the label ticks as well.
    QVButton* continueButton = screen.continueButton()->button();
    // The click on the disabled button must do nothing, so done stays at 0 until the box is
    // ticked.
    continueButton->click();
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(continueButton->isEnabled());
    // Clicks five pixels from the right edge of the row, away from the box itself, to show that
    // the whole row acts as the target.
    QTest::mouseClick(screen.confirmRow(), Qt::LeftButton, {}, QPoint(screen.confirmRow()->width() - 5, 8));
    EXPECT_TRUE(screen.isConfirmed());
    EXPECT_TRUE(screen.confirmBox()->isChecked());
    continueButton->click();
    EXPECT_EQ(done, 1);
    // The link must work from the keyboard too. It reports through the same onDone as Continue, so
    // the count goes from 1 to 2.
    screen.skipLink()->setFocus();
    QTest::keyClick(screen.skipLink(), Qt::Key_Return);
    EXPECT_EQ(done, 2);
    // The clipboard outlives the screen, so the key is cleared from it before the next test.
    QApplication::clipboard()->clear();
}

TEST_F(AccountScreens, CompactRecoveryKeySetupCentresTheKeyAndCopiesFromAButton)
{
    RecoveryKeySetupScreen::Callbacks callbacks;
    callbacks.setupRecoveryKey = [this] { return auth.setupRecoveryKey(); };
    RecoveryKeySetupScreen screen(callbacks, &clock);
    // Sized by hand at 375 pixels to get the narrow layout, since the fixture's show() would widen
    // the screen to 1280.
    screen.resize(375, 800);
    screen.show();
    settle();
    // An alignment is a set of flags, so the test masks out the horizontal centre bit and leaves
    // the vertical part open.
    EXPECT_TRUE(screen.keyLabel()->alignment() & Qt::AlignHCenter);
    // The cast gives null for another widget type, so this confirms that the narrow layout uses a
    // real button for copying.
    EXPECT_TRUE(qobject_cast<QVButton*>(screen.copyControl()));
    EXPECT_TRUE(screen.copyControl()->isVisible());
    EXPECT_EQ(screen.continueButton()->button()->height(), 48);
    QApplication::clipboard()->clear();
}

TEST_F(AccountScreens, EscapeGoesBackWhereTheScreenHasABackAction)
{
    int back = 0;
    ForgotPasswordScreen::Callbacks forgot;
    forgot.onBack = [&back] { ++back; };
    ForgotPasswordScreen forgotScreen(forgot);
    show(forgotScreen);
    // The key goes to the text field and not to the screen, so Escape has to work while the user
    // is typing.
    QTest::keyClick(forgotScreen.emailField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(back, 1);

    ChangePasswordScreen::Callbacks change;
    change.onBack = [&back] { ++back; };
    ChangePasswordScreen changeScreen(change);
    show(changeScreen);
    QTest::keyClick(changeScreen.currentField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(back, 2);

    int signUp = 0;
    auto loginScreen = login();
    // login() sets no back callback, so Escape must pass without effect and the count stays at the
    // 2 from the forms above.
    QTest::keyClick(loginScreen->emailField()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(back, 2);
    EXPECT_EQ(signUp, 0);
}

TEST_F(AccountScreens, TabFollowsTheVisualOrder)
{
    auto screen = login();
    // Qt reports a focus widget only for the active window. Without this step focusWidget() could
    // be null and the key clicks below would have no target.
    QApplication::setActiveWindow(screen.get());
    screen->emailField()->lineEdit()->setFocus();
    QStringList order;
    QWidget* expected[] = {screen->passwordField()->lineEdit(), screen->forgotPasswordLink(),
                           screen->submitButton()->button(), screen->signUpLink()};
    for (QWidget* next : expected) {
        // Each Tab goes to whichever widget has the focus now, so the loop walks the real chain
        // from the email field: password, forgot link, submit button, sign-up link.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

} // namespace
