#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvanth {

class AuthNotifier;
class ChangePasswordScreen;
class ForgotPasswordScreen;
class LoginScreen;
class ProviderContainer;
class RecoverWithKeyScreen;
class RecoveryKeySetupScreen;
class RegisterScreen;
class Router;
class TimerHandle;

// The route views of the account screens. Each builds its screen and binds
// the screen's callbacks to navigation and to the sign-in notifier. They
// keep no state of their own; every asynchronous step checks that the page
// still exists before it navigates.

// "/login": no navigation on success; the redirect leaves the route.
class LoginScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    LoginScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent = nullptr);
    LoginScreen* screen() const { return m_screen; }

private:
    LoginScreen* m_screen;
};

// "/register": after registering, on to the recovery-key setup.
class RegisterScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    RegisterScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent = nullptr);
    RegisterScreen* screen() const { return m_screen; }

private:
    RegisterScreen* m_screen;
};

// "/forgot-password".
class ForgotPasswordScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    // `openUrl` opens the reset page (the desktop's URL handler by default).
    ForgotPasswordScreenWrapper(ProviderContainer& container, Router* router,
                                std::function<void(const QUrl&)> openUrl = {}, QWidget* parent = nullptr);
    ForgotPasswordScreen* screen() const { return m_screen; }

private:
    ForgotPasswordScreen* m_screen;
};

// "/recover-with-key": after the recovery, the server list is read again
// (the recovery's sync saved the account's servers) and the user goes home.
class RecoverWithKeyScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    RecoverWithKeyScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent = nullptr);
    ~RecoverWithKeyScreenWrapper() override;
    RecoverWithKeyScreen* screen() const { return m_screen; }

private:
    void onRecovered();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    RecoverWithKeyScreen* m_screen;
    std::unique_ptr<TimerHandle> m_reloadPause;
};

// "/recovery-key-setup" (signed in only): Continue and Skip go home, never
// back to where the setup was opened from.
class RecoveryKeySetupScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    RecoveryKeySetupScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent = nullptr);
    RecoveryKeySetupScreen* screen() const { return m_screen; }

private:
    RecoveryKeySetupScreen* m_screen;
};

// "/change-password" (signed in only), entered by a push: back and done pop.
class ChangePasswordScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    ChangePasswordScreenWrapper(ProviderContainer& container, Router* router, QWidget* parent = nullptr);
    ChangePasswordScreen* screen() const { return m_screen; }

private:
    ChangePasswordScreen* m_screen;
};

// Home after the recovery-key setup: the first saved server's browser
// without connecting, or "/servers/add" when there is none ("/servers" when
// the list cannot be read). Nothing happens once `page` has gone.
QCoro::Task<> goHomeAfterAccountSetup(QPointer<QWidget> page, QPointer<ProviderContainer> container,
                                      QPointer<Router> router);

} // namespace quorvanth
