/*
 * Shows the password change form and, after success, a confirmation in its place. The constructor
 * builds both sections once; refresh() then derives texts and visibility from m_isLoading,
 * m_success and m_error. The submit button and the fields lead to submit(), which guards
 * handleSubmit(), the coroutine that validates, calls the changePassword callback and records the
 * outcome. Each change of those three members must be followed by refresh() to become visible.
 */
#include "features/auth/views/change_password_screen.h"

#include "core/layout/adaptive_context.h"
#include "features/auth/utils/auth_validators.h"
#include "features/auth/widgets/auth_error_banner.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_text_field.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvanth {

ChangePasswordScreen::ChangePasswordScreen(Callbacks callbacks, QWidget* parent)
    : AuthScreenBase(400, parent), m_callbacks(std::move(callbacks))
{
    auto back = [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    };
    m_backLink = addBackLink(back);
    addGap(16);
    addHeaderIcon(QVIconId::lockOutline);
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    // A widget of its own rather than addGap(), because its height has to follow the window size
    // later.
    m_gap = new QWidget(column());
    m_gap->setFixedHeight(32);
    content()->addWidget(m_gap);

    // addSection() fills in this layout pointer, so it must run before anything is added to the
    // form.
    QVBoxLayout* form = nullptr;
    m_form = addSection(form);
    m_banner = addErrorBanner(form, m_form);

    auto onSubmit = [this] { submit(); };
    m_current = new AuthTextField(
        passwordSetup(QVIconId::lockOutline, AuthValidators::passwordRequired, onSubmit), m_form);
    m_new =
        new AuthTextField(passwordSetup(QVIconId::lockReset, AuthValidators::newPassword, onSubmit), m_form);
    // Created after m_new, the field whose text it is compared with.
    m_confirm = new AuthTextField(confirmSetup(QVIconId::lockReset, m_new, onSubmit), m_form);

    for (AuthTextField* field : {m_current, m_new, m_confirm}) {
        form->addWidget(field);
        form->addSpacing(16);
    }
    // Adds to the 16 after the last field, leaving 24 above the button.
    form->addSpacing(8);
    m_submit = newPrimaryButton(onSubmit, m_form);
    form->addWidget(m_submit);

    QVBoxLayout* done = nullptr;
    m_done = addSection(done);
    m_successBox = new AuthNoticeBox(AuthNoticeBox::Kind::success, true, m_done);
    done->addWidget(m_successBox);
    done->addSpacing(24);
    m_doneButton = newPrimaryButton(
        [this] {
            if (m_callbacks.onDone)
                m_callbacks.onDone();
        },
        m_done);
    done->addWidget(m_doneButton);

    // Lists the controls of both sections; Qt passes over hidden widgets when Tab is pressed, so
    // the one chain serves both views.
    setTabChain({m_backLink, m_current->lineEdit(), m_new->lineEdit(), m_confirm->lineEdit(),
                 m_submit->button(), m_doneButton->button()});
    refresh();
}

// Safe to repeat, since it sets everything from the current state. m_error without a value both
// empties and hides the banner.
void ChangePasswordScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_backLink->setLabel(l10n.common_back());
    m_title->setText(l10n.auth_changePassword_title());
    m_subtitle->setText(m_success ? l10n.auth_changePassword_successDesc()
                                  : l10n.auth_changePassword_subtitle());
    m_gap->setFixedHeight(AdaptiveContext::isCompact(*this) ? 24 : 32);
    m_form->setVisible(!m_success);
    m_banner->setMessage(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
    m_current->setLabel(l10n.auth_changePassword_currentPassword());
    m_current->setHint(l10n.auth_login_passwordHint());
    m_new->setLabel(l10n.auth_changePassword_newPassword());
    m_new->setHint(l10n.auth_login_passwordHint());
    m_confirm->setLabel(l10n.auth_changePassword_confirmNewPassword());
    m_confirm->setHint(l10n.auth_login_passwordHint());
    QVButton* button = m_submit->button();
    button->setLabel(m_isLoading ? l10n.auth_changePassword_changing() : l10n.auth_changePassword_submit());
    button->setLoading(m_isLoading);
    m_done->setVisible(m_success);
    m_successBox->setTexts(l10n.auth_changePassword_success(), QString());
    m_doneButton->button()->setLabel(l10n.common_back());
}

void ChangePasswordScreen::resizeEvent(QResizeEvent* event)
{
    AuthScreenBase::resizeEvent(event);
    m_gap->setFixedHeight(AdaptiveContext::isCompact(*this) ? 24 : 32);
}

// Ignores repeats while a request runs and after success. m_success is never reset, so one screen
// changes the password at most once; a failed attempt can be repeated.
void ChangePasswordScreen::submit()
{
    if (m_isLoading || m_success)
        return;
    handleSubmit();
}

// Runs on after submit() drops the returned task, because QCoro tasks start at once and are not
// cancelled with their handle.
QCoro::Task<> ChangePasswordScreen::handleSubmit()
{
    if (!validateAuthForm({m_current, m_new, m_confirm}) || !m_callbacks.changePassword)
        co_return;
    dropFieldFocus();
    // The screen may be closed during the wait; this pointer then turns null and no member may be
    // touched.
    QPointer<ChangePasswordScreen> self(this);
    m_isLoading = true;
    m_error.reset();
    refresh();
    auto change = m_callbacks.changePassword;
    // Callback and passwords are copied in, so the request does not depend on the screen or on
    // later edits to the fields.
    const std::function<QCoro::Task<bool>()> request =
        [change, current = m_current->text(), next = m_new->text()] { return change(current, next); };
    const Attempt result = co_await attempt(request);
    if (!self)
        co_return;
    m_isLoading = false;
    // A thrown failure takes precedence over the boolean answer.
    if (result.thrown) {
        m_error = result.thrown;
    } else if (result.ok) {
        m_success = true;
    } else {
        // Asked only after a false answer; a missing callback or an empty result falls back to the
        // general failure text.
        const std::optional<QString> stateError =
            m_callbacks.lastError ? m_callbacks.lastError() : std::nullopt;
        m_error =
            stateError ? stateError : std::optional(AppLocalizations::of(this).auth_changePassword_failed());
    }
    refresh();
}

} // namespace quorvanth
