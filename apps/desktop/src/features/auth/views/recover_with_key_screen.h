#pragma once

#include "features/auth/widgets/auth_screen_base.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quorvanth {

class AuthErrorBanner;
class AuthLinkButton;
class AuthNoticeBox;
class AuthPrimaryButton;
class AuthTextField;
class QVText;
class TimerHandle;
class TimerSource;

// Recovers an account on this device with its recovery key and a new
// password. After success it shows "Account Recovered" for 2 seconds, then
// calls onRecovered (unless the screen has gone).
class RecoverWithKeyScreen : public AuthScreenBase
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // The e-mail trimmed, the new password as typed, the key trimmed.
        std::function<QCoro::Task<bool>(QString email, QString newPassword, QString recoveryKey)>
            recoverWithKey;
        // The failure text the account state holds after a false answer.
        std::function<std::optional<QString>()> lastError;
        std::function<void()> onBack;
        std::function<void()> onRecovered;
    };

    // `timers` runs the 2-second pause; it must outlive the screen.
    RecoverWithKeyScreen(Callbacks callbacks, TimerSource* timers, QWidget* parent = nullptr);
    ~RecoverWithKeyScreen() override;

    AuthTextField* emailField() const { return m_email; }
    AuthTextField* keyField() const { return m_key; }
    AuthTextField* passwordField() const { return m_password; }
    AuthTextField* confirmField() const { return m_confirm; }
    AuthPrimaryButton* submitButton() const { return m_submit; }
    AuthErrorBanner* errorBanner() const { return m_banner; }
    AuthNoticeBox* successBox() const { return m_successBox; }
    AuthLinkButton* backLink() const { return m_backLink; }
    bool isSuccess() const { return m_success; }

    void submit();

protected:
    void refresh() override;

private:
    QCoro::Task<> handleSubmit();
    void setRecoveryKey(const QString& text);

    Callbacks m_callbacks;
    TimerSource* m_timers;
    std::unique_ptr<TimerHandle> m_doneTimer;
    bool m_isLoading = false;
    bool m_success = false;
    std::optional<QString> m_error;
    AuthLinkButton* m_backLink;
    QVText* m_title;
    QVText* m_subtitle;
    QWidget* m_form;
    AuthErrorBanner* m_banner;
    AuthTextField* m_email;
    AuthTextField* m_key;
    AuthTextField* m_password;
    AuthTextField* m_confirm;
    AuthPrimaryButton* m_submit;
    AuthNoticeBox* m_successBox;
};

} // namespace quorvanth
