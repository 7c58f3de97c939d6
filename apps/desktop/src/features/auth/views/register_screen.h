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

// Creates an account: an optional name, the e-mail and a new password typed
// twice. After a successful registration it calls onRegistered.
class RegisterScreen : public AuthStateScreen
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The e-mail trimmed, the name trimmed or none, the password as typed.
        std::function<QCoro::Task<bool>(QString email, std::optional<QString> name, QString password)>
            registerUser;
        std::function<void()> clearError;
        std::function<void()> onRegistered;
        std::function<void()> onSignIn;
    };

    explicit RegisterScreen(Callbacks callbacks, QWidget* parent = nullptr);

    AuthTextField* nameField() const { return m_name; }
    AuthTextField* emailField() const { return m_email; }
    AuthTextField* passwordField() const { return m_password; }
    AuthTextField* confirmField() const { return m_confirm; }
    AuthPrimaryButton* submitButton() const { return m_submit; }
    AuthErrorBanner* errorBanner() const { return m_banner; }
    AuthLinkButton* signInLink() const { return m_signIn; }

    void submit();

protected:
    void refresh() override;

private:
    QCoro::Task<> handleRegister();

    Callbacks m_callbacks;
    QVText* m_title;
    QVText* m_subtitle;
    AuthErrorBanner* m_banner;
    AuthTextField* m_name;
    AuthTextField* m_email;
    AuthTextField* m_password;
    AuthTextField* m_confirm;
    AuthPrimaryButton* m_submit;
    QVText* m_haveAccount;
    AuthLinkButton* m_signIn;
};

} // namespace quorvanth
