/*
 * Collects an e-mail and password and passes them to the login callback. submit() guards against a
 * running sign-in, then handleLogin() validates, marks the screen busy and awaits the callback.
 * Its boolean answer is not read: the error shown by refresh() comes from m_error, which the base
 * class holds and nothing here assigns. Moving on after a sign-in is likewise left to others.
 */
#include "features/auth/views/login_screen.h"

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

LoginScreen::LoginScreen(Callbacks callbacks, QWidget* parent)
    : AuthStateScreen(400, parent), m_callbacks(std::move(callbacks))
{
    // Needed already here because the two links take their text when created; refresh() sets it
    // again later.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    addLogo();
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(32);

    // The banner gets an action that asks the owner to clear the error, since this screen does not
    // own that state.
    m_banner = addErrorBanner(content(), column(), [this] {
        if (m_callbacks.clearError)
            m_callbacks.clearError();
    });

    auto onSubmit = [this] { submit(); };
    m_email = new AuthTextField(emailSetup(onSubmit), column());
    content()->addWidget(m_email);
    content()->addSpacing(16);
    m_password = new AuthTextField(
        passwordSetup(QVIconId::lockOutline, AuthValidators::passwordRequired, onSubmit), column());
    content()->addWidget(m_password);
    content()->addSpacing(4);

    m_forgot = new AuthLinkButton(l10n.auth_login_forgotPassword(), AuthLinkButton::Tone::accent, [this] {
        if (m_callbacks.onForgotPassword)
            m_callbacks.onForgotPassword();
    });
    content()->addWidget(m_forgot, 0, Qt::AlignRight);
    content()->addSpacing(16);

    m_submit = newPrimaryButton(onSubmit, column());
    content()->addWidget(m_submit);
    content()->addSpacing(24);

    // Yields the prompt and the link as a pair; both are kept so that refresh() can set their
    // texts.
    const FooterLine footer = addFooterLine(l10n.auth_login_signUp(), [this] {
        if (m_callbacks.onSignUp)
            m_callbacks.onSignUp();
    });
    m_noAccount = footer.prompt;
    m_signUp = footer.link;

    setTabChain({m_email->lineEdit(), m_password->lineEdit(), m_forgot, m_submit->button(), m_signUp});
    refresh();
}

void LoginScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_title->setText(l10n.auth_login_title());
    m_subtitle->setText(l10n.auth_login_subtitle());
    m_banner->setMessage(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
    m_email->setLabel(l10n.auth_login_emailLabel());
    m_email->setHint(l10n.auth_login_emailHint());
    m_password->setLabel(l10n.auth_login_passwordLabel());
    m_password->setHint(l10n.auth_login_passwordHint());
    m_forgot->setLabel(l10n.auth_login_forgotPassword());
    m_noAccount->setText(l10n.auth_login_noAccount());
    m_signUp->setLabel(l10n.auth_login_signUp());
    QVButton* button = m_submit->button();
    button->setLabel(isLoading() ? l10n.auth_login_signingIn() : l10n.auth_login_signIn());
    button->setLoading(isLoading());
}

// isLoading() blocks a second sign-in from the button or the keyboard while one is running.
void LoginScreen::submit()
{
    if (isLoading())
        return;
    handleLogin();
}

// The returned task is dropped by submit(), so no exception may be left for a caller to handle.
QCoro::Task<> LoginScreen::handleLogin()
{
    if (!validateAuthForm({m_email, m_password}) || !m_callbacks.login)
        co_return;
    dropFieldFocus();
    QPointer<LoginScreen> self(this);
    setBusy(true);
    // The local copy keeps the callable alive in this coroutine's frame even if the screen is
    // destroyed during the sign-in.
    auto login = m_callbacks.login;
    try {
        // The e-mail is trimmed but the password is not, as spaces can be part of it.
        co_await login(m_email->text().trimmed(), m_password->text());
    } catch (...) {
        // The notifier reports its failures in the state, not by throwing.
    }
    // A sign-in may lead to this screen being removed, so the pointer is tested before setBusy()
    // touches it.
    if (!self)
        co_return;
    // Reached after success, a false answer and an exception alike, so the form never stays
    // locked.
    setBusy(false);
}

} // namespace quorvanth
