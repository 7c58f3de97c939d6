/*
 * Requests a password reset e-mail and offers two other ways out: the service's web page and the
 * recovery key. The constructor builds a form section and a sent section, and refresh() shows one
 * of them according to m_emailSent. submit() guards handleSubmit(), which validates, awaits the
 * requestPasswordReset callback and stores either m_error or the sent state before refreshing. The
 * warning sits outside both sections, so it stays in view throughout.
 */
#include "features/auth/views/forgot_password_screen.h"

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

ForgotPasswordScreen::ForgotPasswordScreen(Callbacks callbacks, QWidget* parent)
    : AuthScreenBase(400, parent), m_callbacks(std::move(callbacks))
{
    // Shared by the link at the top and the button of the sent view, so both leave in the same
    // way.
    auto back = [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    };
    // Shared by the form's web reset button and the sent view's button.
    auto openPage = [this] {
        if (m_callbacks.openResetPage)
            m_callbacks.openResetPage();
    };
    m_backLink = addBackLink(back);
    addGap(16);
    addHeaderIcon(QVIconId::lockReset);
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(24);
    // Parented to the column and not to m_form, which is hidden once the request has gone out.
    m_warning = new AuthNoticeBox(AuthNoticeBox::Kind::warning, false, column());
    content()->addWidget(m_warning);
    addGap(24);

    // The form while nothing was sent.
    QVBoxLayout* form = nullptr;
    m_form = addSection(form);
    m_banner = addErrorBanner(form, m_form);
    auto onSubmit = [this] { submit(); };
    m_email = new AuthTextField(emailSetup(onSubmit), m_form);
    form->addWidget(m_email);
    form->addSpacing(24);
    m_submit = newPrimaryButton(onSubmit, m_form);
    form->addWidget(m_submit);
    form->addSpacing(24);
    m_or = addOrDivider(form);
    form->addSpacing(24);
    // Created without a label; refresh() at the end of the constructor supplies the text.
    m_webReset = new QVButton(QString(), QVButtonVariant::secondary, QVButtonSize::medium, openPage, m_form);
    m_webReset->setFullWidth(true);
    form->addWidget(m_webReset);
    form->addSpacing(12);
    m_useKey = new QVButton(
        QString(), QVButtonVariant::ghost, QVButtonSize::medium,
        [this] {
            if (m_callbacks.onUseRecoveryKey)
                m_callbacks.onUseRecoveryKey();
        },
        m_form);
    m_useKey->setFullWidth(true);
    form->addWidget(m_useKey);

    // The view once the request went out.
    QVBoxLayout* sent = nullptr;
    m_sent = addSection(sent);
    m_sentBox = new AuthNoticeBox(AuthNoticeBox::Kind::success, true, m_sent);
    sent->addWidget(m_sentBox);
    sent->addSpacing(24);
    m_openPage = new QVButton(QString(), QVButtonVariant::secondary, QVButtonSize::medium, openPage, m_sent);
    m_openPage->setFullWidth(true);
    sent->addWidget(m_openPage);
    sent->addSpacing(12);
    m_backButton = newPrimaryButton(back, m_sent);
    sent->addWidget(m_backButton);

    // Covers both views in one order. Hidden widgets take no Tab focus, so the sent view continues
    // from the back link to m_openPage.
    setTabChain({m_backLink, m_email->lineEdit(), m_submit->button(), m_webReset, m_useKey, m_openPage,
                 m_backButton->button()});
    refresh();
}

// Can be called at any time after construction. m_sentTo is still empty while the form shows,
// which does no harm because the box that uses it is hidden then.
void ForgotPasswordScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_backLink->setLabel(l10n.auth_forgotPassword_backToLogin());
    m_title->setText(l10n.auth_forgotPassword_title());
    m_subtitle->setText(m_emailSent ? l10n.auth_forgotPassword_checkEmail()
                                    : l10n.auth_forgotPassword_enterEmail());
    m_warning->setTexts(l10n.auth_forgotPassword_e2eeWarningTitle(),
                        l10n.auth_forgotPassword_e2eeWarningBody());

    m_form->setVisible(!m_emailSent);
    m_banner->setMessage(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
    m_email->setLabel(l10n.auth_login_emailLabel());
    m_email->setHint(l10n.auth_login_emailHint());
    QVButton* button = m_submit->button();
    button->setLabel(m_isLoading ? l10n.auth_forgotPassword_sending()
                                 : l10n.auth_forgotPassword_sendResetLink());
    button->setLoading(m_isLoading);
    m_or->setText(l10n.common_or());
    m_webReset->setLabel(l10n.auth_forgotPassword_resetViaWebsite());
    m_useKey->setLabel(l10n.auth_forgotPassword_useRecoveryKey());

    m_sent->setVisible(m_emailSent);
    m_sentBox->setTexts(l10n.auth_forgotPassword_emailSent(),
                        l10n.auth_forgotPassword_emailSentMessage(m_sentTo));
    m_openPage->setLabel(l10n.auth_forgotPassword_openResetPage());
    m_backButton->button()->setLabel(l10n.auth_forgotPassword_backToLogin());
}

// A second press during a request does nothing. m_emailSent is never cleared, so asking again
// after a success needs a new screen.
void ForgotPasswordScreen::submit()
{
    if (m_isLoading || m_emailSent)
        return;
    handleSubmit();
}

QCoro::Task<> ForgotPasswordScreen::handleSubmit()
{
    // Validation comes first; with valid input but no callback set, the method ends without
    // changing any state.
    if (!validateAuthForm({m_email}) || !m_callbacks.requestPasswordReset)
        co_return;
    dropFieldFocus();
    // Becomes null if the screen is destroyed while the request is under way.
    QPointer<ForgotPasswordScreen> self(this);
    // Set before the first wait, so that submit() already refuses a second request, and shown by
    // the refresh() below.
    m_isLoading = true;
    m_error.reset();
    refresh();
    const QString email = m_email->text().trimmed();
    auto requestReset = m_callbacks.requestPasswordReset;
    // The answer is always true; only a throw is a failure.
    const std::function<QCoro::Task<bool>()> request = [requestReset, email] { return requestReset(email); };
    const Attempt result = co_await attempt(request);
    if (!self)
        co_return;
    m_isLoading = false;
    // result.ok is not consulted, so a false answer would also lead to the sent view.
    if (result.thrown) {
        m_error = result.thrown;
    } else {
        m_emailSent = true;
        // Keeps the address that was actually sent, independent of the field, for the text
        // refresh() composes.
        m_sentTo = email;
    }
    refresh();
}

} // namespace quorvanth
