#pragma once

#include "features/auth/widgets/auth_screen_base.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace quorvanth {

class AuthErrorBanner;
class AuthLinkButton;
class AuthNoticeBox;
class AuthPrimaryButton;
class AuthTextField;
class QVButton;
class QVText;

// Asks the account service to e-mail a reset link, offers the service's
// reset page, and warns that a reset on the web loses the encrypted vault.
// Every valid submission ends on the "Email sent!" view.
class ForgotPasswordScreen : public AuthScreenBase
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The e-mail trimmed; always true.
        std::function<QCoro::Task<bool>(QString email)> requestPasswordReset;
        // Opens the service's reset page in the user's browser.
        std::function<void()> openResetPage;
        std::function<void()> onBack;
        std::function<void()> onUseRecoveryKey;
    };

    explicit ForgotPasswordScreen(Callbacks callbacks, QWidget* parent = nullptr);

    AuthTextField* emailField() const { return m_email; }
    AuthPrimaryButton* submitButton() const { return m_submit; }
    AuthErrorBanner* errorBanner() const { return m_banner; }
    AuthNoticeBox* sentBox() const { return m_sentBox; }
    AuthLinkButton* backLink() const { return m_backLink; }
    QVButton* useRecoveryKeyButton() const { return m_useKey; }
    bool isEmailSent() const { return m_emailSent; }

    void submit();

protected:
    void refresh() override;

private:
    QCoro::Task<> handleSubmit();

    Callbacks m_callbacks;
    bool m_isLoading = false;
    bool m_emailSent = false;
    std::optional<QString> m_error;
    QString m_sentTo;
    AuthLinkButton* m_backLink;
    QVText* m_title;
    QVText* m_subtitle;
    AuthNoticeBox* m_warning;
    QWidget* m_form;
    AuthErrorBanner* m_banner;
    AuthTextField* m_email;
    AuthPrimaryButton* m_submit;
    QVText* m_or;
    QVButton* m_webReset;
    QVButton* m_useKey;
    QWidget* m_sent;
    AuthNoticeBox* m_sentBox;
    QVButton* m_openPage;
    AuthPrimaryButton* m_backButton;
};

} // namespace quorvanth
