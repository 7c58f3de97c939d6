#pragma once

#include "features/auth/widgets/auth_screen_base.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace quorvanth {

class AuthErrorBanner;
class AuthLinkButton;
class AuthPrimaryButton;
class AuthTextField;
class QVText;

// The sign-in form. It never navigates: a successful sign-in changes the
// sign-in status and the router's redirect moves on.
class LoginScreen : public AuthStateScreen
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The e-mail trimmed, the password as typed; true on success.
        std::function<QCoro::Task<bool>(QString email, QString password)> login;
        std::function<void()> clearError;
        std::function<void()> onSignUp;
        std::function<void()> onForgotPassword;
    };

    explicit LoginScreen(Callbacks callbacks, QWidget* parent = nullptr);

    AuthTextField* emailField() const { return m_email; }
    AuthTextField* passwordField() const { return m_password; }
    AuthPrimaryButton* submitButton() const { return m_submit; }
    AuthErrorBanner* errorBanner() const { return m_banner; }
    AuthLinkButton* forgotPasswordLink() const { return m_forgot; }
    AuthLinkButton* signUpLink() const { return m_signUp; }

    // The sign-in action of the button and of Enter in the password field.
    void submit();

protected:
    void refresh() override;

private:
    QCoro::Task<> handleLogin();

    Callbacks m_callbacks;
    QVText* m_title;
    QVText* m_subtitle;
    AuthErrorBanner* m_banner;
    AuthTextField* m_email;
    AuthTextField* m_password;
    AuthLinkButton* m_forgot;
    AuthPrimaryButton* m_submit;
    QVText* m_noAccount;
    AuthLinkButton* m_signUp;
};

} // namespace quorvanth
