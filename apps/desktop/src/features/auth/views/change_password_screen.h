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
class QVText;

// Changes the account password: the current one, the new one typed twice.
// The saved servers stay; the vault is re-secured under the new password.
class ChangePasswordScreen : public AuthScreenBase
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Both passwords exactly as typed; true on success.
        std::function<QCoro::Task<bool>(QString currentPassword, QString newPassword)> changePassword;
        // The failure text the account state holds after a false answer.
        std::function<std::optional<QString>()> lastError;
        std::function<void()> onBack;
        std::function<void()> onDone;
    };

    explicit ChangePasswordScreen(Callbacks callbacks, QWidget* parent = nullptr);

    AuthTextField* currentField() const { return m_current; }
    AuthTextField* newField() const { return m_new; }
    AuthTextField* confirmField() const { return m_confirm; }
    AuthPrimaryButton* submitButton() const { return m_submit; }
    AuthErrorBanner* errorBanner() const { return m_banner; }
    AuthNoticeBox* successBox() const { return m_successBox; }
    AuthPrimaryButton* doneButton() const { return m_doneButton; }
    AuthLinkButton* backLink() const { return m_backLink; }
    bool isSuccess() const { return m_success; }

    void submit();

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> handleSubmit();

    Callbacks m_callbacks;
    bool m_isLoading = false;
    bool m_success = false;
    std::optional<QString> m_error;
    AuthLinkButton* m_backLink;
    QVText* m_title;
    QVText* m_subtitle;
    QWidget* m_gap;
    QWidget* m_form;
    AuthErrorBanner* m_banner;
    AuthTextField* m_current;
    AuthTextField* m_new;
    AuthTextField* m_confirm;
    AuthPrimaryButton* m_submit;
    QWidget* m_done;
    AuthNoticeBox* m_successBox;
    AuthPrimaryButton* m_doneButton;
};

} // namespace quorvanth
