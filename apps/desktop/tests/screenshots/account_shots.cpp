/*
 * Registers named screenshots of the account screens, with a function for each name that builds a
 * screen in one fixed state. A shot fills the fields through type(), then either sets the state
 * directly with setAuthState() or calls submit() and lets a stub callback decide the outcome. The
 * stubs answer(), key() and never() stand for a flow that succeeds, fails or stays pending, so no
 * account service is involved. Callbacks are filled in before the screen is constructed with them,
 * and fields before submit() reads them. The screens that need timers share one clock.
 */
#include "screenshot_registry.h"

#include "core/utils/clock.h"
#include "features/auth/views/change_password_screen.h"
#include "features/auth/views/forgot_password_screen.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/recover_with_key_screen.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/auth/widgets/auth_text_field.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QLineEdit>
#include <QPromise>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// A timer source for the screens that is never advanced: the shots freeze
// the state they show.
TimerSource* frozenTimers()
{
    // Static, so the pointer stays valid after the shot function has returned its screen. Callers
    // must not delete it.
    static ManualClock clock;
    return &clock;
}

// QCoro tasks start at once, so this one is already finished when the caller gets it, and awaiting
// it does not suspend.
QCoro::Task<bool> answer(bool ok)
{
    co_return ok;
}

// Like answer(), but carries the key text; std::nullopt is the failed outcome.
QCoro::Task<std::optional<QString>> key(std::optional<QString> text)
{
    co_return text;
}

// A flow that never answers: the screen stays in its loading state.
QCoro::Task<std::optional<QString>> never()
{
    // A QPromise destroyed unfinished cancels and finishes its future, which would wake the
    // coroutine. Static storage keeps it pending until the program exits.
    static QPromise<void> forever;
    co_await forever.future();
    // Not reached while the promise is pending, but the task's result type needs a value.
    co_return std::nullopt;
}

void type(AuthTextField* field, const QString& text)
{
    field->lineEdit()->setText(text);
}

} // namespace

QV_SCREENSHOT("account_login", [](const ShotContext&) -> QWidget* {
    auto* screen = new LoginScreen({});
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    return screen;
});
QV_SCREENSHOT("account_login_error", [](const ShotContext&) -> QWidget* {
    auto* screen = new LoginScreen({});
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    type(screen->passwordField(), QStringLiteral("wrong password"));
    // Sets the failure directly, without submit(), so the empty callbacks are enough.
    screen->setAuthState(false, QStringLiteral("Invalid email or password"));
    return screen;
});
QV_SCREENSHOT("account_login_signing_in", [](const ShotContext&) -> QWidget* {
    auto* screen = new LoginScreen({});
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    type(screen->passwordField(), QStringLiteral("a password"));
    // Busy, with no error text.
    screen->setAuthState(true, std::nullopt);
    return screen;
});
QV_SCREENSHOT("account_register", [](const ShotContext&) -> QWidget* {
    auto* screen = new RegisterScreen({});
    // One bad entry per field: an address without a domain, a password of 5 characters, and a
    // confirmation that differs from it.
    type(screen->emailField(), QStringLiteral("ann@"));
    type(screen->passwordField(), QStringLiteral("short"));
    type(screen->confirmField(), QStringLiteral("shorter"));
    screen->submit(); // shows the field messages
    return screen;
});
QV_SCREENSHOT("account_forgot_password",
              [](const ShotContext&) -> QWidget* { return new ForgotPasswordScreen({}); });
QV_SCREENSHOT("account_forgot_password_sent", [](const ShotContext&) -> QWidget* {
    ForgotPasswordScreen::Callbacks callbacks;
    callbacks.requestPasswordReset = [](QString) { return answer(true); };
    auto* screen = new ForgotPasswordScreen(callbacks);
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    screen->submit();
    return screen;
});
QV_SCREENSHOT("account_recover_with_key", [](const ShotContext&) -> QWidget* {
    auto* screen = new RecoverWithKeyScreen({}, frozenTimers());
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    // Only 12 characters, a key still being typed; the finished shot below enters 32.
    type(screen->keyField(), QStringLiteral("3fa9c2e1b0d4"));
    return screen;
});
QV_SCREENSHOT("account_recover_with_key_done", [](const ShotContext&) -> QWidget* {
    RecoverWithKeyScreen::Callbacks callbacks;
    callbacks.recoverWithKey = [](QString, QString, QString) { return answer(true); };
    auto* screen = new RecoverWithKeyScreen(callbacks, frozenTimers());
    type(screen->emailField(), QStringLiteral("ann@example.com"));
    // 32 characters, as many as the eight groups of four in the account_recovery_key shot, here
    // without hyphens.
    type(screen->keyField(), QString(32, QLatin1Char('A')));
    type(screen->passwordField(), QStringLiteral("a long new password"));
    type(screen->confirmField(), QStringLiteral("a long new password"));
    screen->submit();
    return screen;
});
QV_SCREENSHOT("account_recovery_key_generating", [](const ShotContext&) -> QWidget* {
    RecoveryKeySetupScreen::Callbacks callbacks;
    // No submit() follows in the recovery key shots: the outcome comes from this callback alone.
    callbacks.setupRecoveryKey = [] { return never(); };
    return new RecoveryKeySetupScreen(callbacks, frozenTimers());
});
QV_SCREENSHOT("account_recovery_key_failed", [](const ShotContext&) -> QWidget* {
    RecoveryKeySetupScreen::Callbacks callbacks;
    callbacks.setupRecoveryKey = [] { return key(std::nullopt); };
    return new RecoveryKeySetupScreen(callbacks, frozenTimers());
});
QV_SCREENSHOT("account_recovery_key", [](const ShotContext&) -> QWidget* {
    RecoveryKeySetupScreen::Callbacks callbacks;
    callbacks.setupRecoveryKey = [] {
        return key(QStringLiteral("7F3A-09C2-B4E1-5D68-A0F7-3C91-E2B8-6D45"));
    };
    return new RecoveryKeySetupScreen(callbacks, frozenTimers());
});
QV_SCREENSHOT("account_change_password", [](const ShotContext&) -> QWidget* {
    ChangePasswordScreen::Callbacks callbacks;
    // The new password and its confirmation match below, so the refusal comes from this answer and
    // not from a mismatch.
    callbacks.changePassword = [](QString, QString) { return answer(false); };
    auto* screen = new ChangePasswordScreen(callbacks);
    type(screen->currentField(), QStringLiteral("the old password"));
    type(screen->newField(), QStringLiteral("a long new password"));
    type(screen->confirmField(), QStringLiteral("a long new password"));
    screen->submit(); // a wrong current password: the screen's own failure text
    return screen;
});
QV_SCREENSHOT("account_change_password_done", [](const ShotContext&) -> QWidget* {
    ChangePasswordScreen::Callbacks callbacks;
    // Same field values as the failed shot; only this answer differs.
    callbacks.changePassword = [](QString, QString) { return answer(true); };
    auto* screen = new ChangePasswordScreen(callbacks);
    type(screen->currentField(), QStringLiteral("the old password"));
    type(screen->newField(), QStringLiteral("a long new password"));
    type(screen->confirmField(), QStringLiteral("a long new password"));
    screen->submit();
    return screen;
});
