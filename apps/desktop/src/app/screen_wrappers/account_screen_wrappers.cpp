/*
 * Connects the account screens to the sign-in notifier, the router and the list of servers. Each
 * wrapper fills a set of callbacks, creates its screen as a child and lets it take up the whole
 * area. The callbacks hold the notifier weakly and test the router before using it, because a
 * screen may call them after either has gone. The login and registration screens also follow the
 * notifier's loading flag and error. Recovery and recovery key setup both end in
 * goHomeAfterAccountSetup, which picks the next location from the saved servers.
 */
#include "app/screen_wrappers/account_screen_wrappers.h"

#include "core/di/app_providers.h"
#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/utils/account_web_site.h"
#include "features/auth/views/change_password_screen.h"
#include "features/auth/views/forgot_password_screen.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/recover_with_key_screen.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_input_dialog.h"

#include <QCoro/QCoroTimer>

#include <QDesktopServices>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

const QString kRegister = QStringLiteral("/register");
const QString kForgotPassword = QStringLiteral("/forgot-password");
const QString kRecoverWithKey = QStringLiteral("/recover-with-key");
const QString kRecoveryKeySetup = QStringLiteral("/recovery-key-setup");
const QString kServers = QStringLiteral("/servers");

// The layout has no margins, so the wrapper adds no border of its own. As focus proxy, the screen
// receives the focus that is given to the wrapper.
void fill(QWidget* wrapper, QWidget* screen)
{
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    wrapper->setFocusProxy(screen);
}

// Runs `navigate` with the router while it exists.
std::function<void()> navigation(QPointer<Router> router, std::function<void(Router&)> navigate)
{
    return [router, navigate = std::move(navigate)] {
        if (router)
            navigate(*router);
    };
}

// Shows the sign-in state's loading flag and error on a screen, now and on
// every change, for as long as the screen lives.
template <class Screen> void followAuthState(const std::shared_ptr<AuthNotifier>& auth, Screen* screen)
{
    // The connection made below stores this function for the notifier's own signal; a strong
    // pointer in it would make the notifier keep itself alive. The plain screen pointer is valid
    // because the connection ends with the screen.
    auto apply = [weak = std::weak_ptr<AuthNotifier>(auth), screen] {
        if (auto a = weak.lock())
            screen->setAuthState(a->state().isLoading, a->state().error);
    };
    // The signal tells only of later changes, so the present state is applied once by hand.
    apply();
    QObject::connect(auth.get(), &NotifierBase::changed, screen, apply);
}

// One of the notifier's requests, made while the notifier lives; `whenGone`
// answers once it has been released.
template <class... Args>
std::function<QCoro::Task<bool>(Args...)> authRequest(std::weak_ptr<AuthNotifier> weak,
                                                      QCoro::Task<bool> (AuthNotifier::*request)(Args...),
                                                      bool whenGone = false)
{
    // For example, a login after the notifier's release answers false, while the password reset
    // request, made with `whenGone` set, answers true.
    return [weak, request, whenGone](Args... args) -> QCoro::Task<bool> {
        // This strong pointer lives in the coroutine's frame, so the notifier cannot be released
        // while its request is still running.
        auto a = weak.lock();
        if (!a)
            co_return whenGone;
        co_return co_await (a.get()->*request)(std::move(args)...);
    };
}

std::function<void()> clearErrorOf(std::weak_ptr<AuthNotifier> weak)
{
    return [weak] {
        if (auto a = weak.lock())
            a->clearError();
    };
}

// The error is read at the moment of the call, so it is the notifier's latest one. The result is
// empty both when there is no error and when the notifier has gone.
std::function<std::optional<QString>()> lastErrorOf(const std::shared_ptr<AuthNotifier>& auth)
{
    return [weak = std::weak_ptr<AuthNotifier>(auth)]() -> std::optional<QString> {
        auto a = weak.lock();
        return a ? a->state().error : std::nullopt;
    };
}

TimerSource* timersOf(ProviderContainer& container)
{
    return container.read(timerSourceProvider.ref()).get();
}

// A restored session has no sign-in proof in memory: the password is asked
// for, turned into the proof for this one request, and wiped.
QCoro::Task<std::optional<QString>> setupRecoveryKeyWithPassword(QPointer<QWidget> page,
                                                                 std::weak_ptr<AuthNotifier> weak)
{
    // The page is placed in its window once its builder has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // The page may have been closed during the wait, and the texts and the dialog below need it.
    if (!page)
        co_return std::nullopt;
    const AppLocalizations& l10n = AppLocalizations::of(page);
    QVInputDialog::Options options;
    options.title = l10n.settings_recoveryKey();
    options.message = l10n.settings_recoveryKey_passwordPrompt();
    options.label = l10n.auth_login_passwordLabel();
    options.hint = l10n.auth_login_passwordHint();
    options.confirmLabel = l10n.common_confirm();
    options.obscureText = true;
    // The message is copied into the validator, which runs later, while the dialog is open.
    options.validator =
        [required = l10n.validation_passwordRequired()](const QString& text) -> std::optional<QString> {
        if (text.isEmpty())
            return required;
        return std::nullopt;
    };
    std::optional<QString> password = co_await QVInputDialog::show(page, std::move(options));
    // The notifier is locked only after the dialog has closed, so an open dialog does not keep it
    // alive.
    auto a = weak.lock();
    // No key is set up when the dialog returns nothing, when the password is empty or when the
    // notifier was released in the meantime.
    if (!password || password->isEmpty() || !a) {
        if (password)
            password->fill(QLatin1Char('0'));
        co_return std::nullopt;
    }
    QString given = *password;
    password->fill(QLatin1Char('0'));
    co_return co_await a->setupRecoveryKeyWithPassword(std::move(given));
}

} // namespace

// Page, container and router are taken as guarded pointers by value, since each may be destroyed
// while the list loads. With servers "a" and "b" the location is the browser path of "a" with
// "?autoConnect=false" added; an empty list leads to the page for adding a server, and a failed
// load to "/servers".
QCoro::Task<> goHomeAfterAccountSetup(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                      QPointer<Router> router)
{
    if (!page || !container)
        co_return;
    // Watched, so the list is not released while it loads.
    Watched<ServersNotifier> servers = container->watch(serversProvider.ref());
    QString location = kAddServerPath;
    try {
        const QList<ServerModel> list = co_await servers->future();
        if (!list.isEmpty())
            location = AppRoutes::browserPath(list.first().id) + QStringLiteral("?autoConnect=false");
    } catch (...) {
        // The servers screen shows why the list cannot be read.
        location = kServers;
    }
    // Checked again after the wait: a page closed in the meantime must not move the user to
    // another location.
    if (!page || !router)
        co_return;
    router->go(location);
}

LoginScreenWrapper::LoginScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent)
    : QWidget(parent)
{
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    QPointer<Router> r(router);
    LoginScreen::Callbacks callbacks;
    callbacks.login = authRequest(weak, &AuthNotifier::login);
    callbacks.clearError = clearErrorOf(weak);
    callbacks.onSignUp = navigation(r, [](Router& router) { goOrPush(router, kRegister); });
    callbacks.onForgotPassword = navigation(r, [](Router& router) { goOrPush(router, kForgotPassword); });
    m_screen = new LoginScreen(std::move(callbacks), this);
    fill(this, m_screen);
    // This comes after the screen's creation because it sets the state on the screen at once.
    followAuthState(auth, m_screen);
}

RegisterScreenWrapper::RegisterScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent)
    : QWidget(parent)
{
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    QPointer<Router> r(router);
    RegisterScreen::Callbacks callbacks;
    callbacks.registerUser = authRequest(weak, &AuthNotifier::registerAccount);
    callbacks.clearError = clearErrorOf(weak);
    // Registration leads to the recovery key page, and that page's own onDone then goes home.
    callbacks.onRegistered = navigation(r, [](Router& router) { router.go(kRecoveryKeySetup); });
    callbacks.onSignIn = navigation(r, [](Router& router) { popOr(router, kLoginPath); });
    m_screen = new RegisterScreen(std::move(callbacks), this);
    fill(this, m_screen);
    followAuthState(auth, m_screen);
}

ForgotPasswordScreenWrapper::ForgotPasswordScreenWrapper(ProviderContainer& container, Router* router,
                                                         std::function<void(const QUrl&)> openUrl,
                                                         QWidget* parent)
    : QWidget(parent)
{
    std::weak_ptr<AuthNotifier> weak = container.read(authProvider.ref());
    QPointer<Router> r(router);
    // Without a given function, links open in the desktop's browser. The default has to be set
    // before the callback below copies the function.
    if (!openUrl)
        openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    ForgotPasswordScreen::Callbacks callbacks;
    // The request always answers true, also once the notifier has gone.
    callbacks.requestPasswordReset = authRequest(weak, &AuthNotifier::requestPasswordReset, true);
    callbacks.openResetPage = [openUrl] { openUrl(passwordResetPageUrl()); };
    callbacks.onBack = navigation(r, [](Router& router) { popOr(router, kLoginPath); });
    callbacks.onUseRecoveryKey = navigation(r, [](Router& router) { goOrPush(router, kRecoverWithKey); });
    m_screen = new ForgotPasswordScreen(std::move(callbacks), this);
    fill(this, m_screen);
}

// Container and router are kept as members because onRecovered needs them long after construction.
RecoverWithKeyScreenWrapper::RecoverWithKeyScreenWrapper(ProviderContainer& container, Router* router,
                                                         QWidget* parent)
    : QWidget(parent), m_container(&container), m_router(router)
{
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    RecoverWithKeyScreen::Callbacks callbacks;
    callbacks.recoverWithKey = authRequest(weak, &AuthNotifier::recoverWithKey);
    callbacks.lastError = lastErrorOf(auth);
    callbacks.onBack = navigation(m_router, [](Router& router) { popOr(router, kForgotPassword); });
    // Capturing the wrapper works because the screen that receives this callback is the wrapper's
    // child.
    callbacks.onRecovered = [this] { onRecovered(); };
    m_screen = new RecoverWithKeyScreen(std::move(callbacks), timersOf(container), this);
    fill(this, m_screen);
}

RecoverWithKeyScreenWrapper::~RecoverWithKeyScreenWrapper() = default;

// The old list is invalidated before the way home is chosen; otherwise an account whose servers
// have just arrived could still be sent to the page for adding one.
void RecoverWithKeyScreenWrapper::onRecovered()
{
    if (!m_container)
        return;
    // The recovery's sync has just saved the account's servers; read them
    // again before choosing where home is.
    m_container->invalidate(serversProvider.ref());
    QPointer<QWidget> self(this);
    // Home is chosen 500 milliseconds later. The guard is tested before the members are touched,
    // as the page may be closed during the pause.
    m_reloadPause = timersOf(*m_container)->singleShot(std::chrono::milliseconds(500), [self, this] {
        if (self)
            goHomeAfterAccountSetup(self, m_container, m_router);
    });
}

RecoveryKeySetupScreenWrapper::RecoveryKeySetupScreenWrapper(ProviderContainer& container, Router* router,
                                                             QWidget* parent)
    : QWidget(parent)
{
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    QPointer<ProviderContainer> c(&container);
    QPointer<Router> r(router);
    RecoveryKeySetupScreen::Callbacks callbacks;
    QPointer<QWidget> self(this);
    // If the notifier still knows the session's password, the key is set up without asking;
    // otherwise the dialog asks for it. An empty result means that no key was made.
    callbacks.setupRecoveryKey = [weak, self]() -> QCoro::Task<std::optional<QString>> {
        auto a = weak.lock();
        if (!a)
            co_return std::nullopt;
        if (a->knowsSessionPassword())
            co_return co_await a->setupRecoveryKey();
        co_return co_await setupRecoveryKeyWithPassword(self, weak);
    };
    // The returned task is not awaited here; it checks the page, container and router itself.
    callbacks.onDone = [this, c, r] { goHomeAfterAccountSetup(QPointer<QWidget>(this), c, r); };
    m_screen = new RecoveryKeySetupScreen(std::move(callbacks), timersOf(container), this);
    fill(this, m_screen);
}

ChangePasswordScreenWrapper::ChangePasswordScreenWrapper(ProviderContainer& container, Router* router,
                                                         QWidget* parent)
    : QWidget(parent)
{
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    QPointer<Router> r(router);
    ChangePasswordScreen::Callbacks callbacks;
    callbacks.changePassword = authRequest(weak, &AuthNotifier::changePassword);
    callbacks.lastError = lastErrorOf(auth);
    // Going back and finishing both pop this page, so the user returns to the one it was opened
    // from.
    callbacks.onBack = navigation(r, [](Router& router) { router.pop(); });
    callbacks.onDone = navigation(r, [](Router& router) { router.pop(); });
    m_screen = new ChangePasswordScreen(std::move(callbacks), this);
    fill(this, m_screen);
}

} // namespace quorvanth
