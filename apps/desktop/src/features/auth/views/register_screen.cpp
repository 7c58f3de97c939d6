/*
 * Collects the registration form and hands it to the registerUser callback. The constructor builds
 * the widgets without texts, and refresh() fills in labels, the error and the loading state. The
 * button and the fields share one submit path: submit() drops calls while loading, then
 * handleRegister() validates, awaits the callback and reports success. Loading and error state
 * come from the base class, not from fields declared here.
 */
#include "features/auth/views/register_screen.h"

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

RegisterScreen::RegisterScreen(Callbacks callbacks, QWidget* parent)
    : AuthStateScreen(400, parent), m_callbacks(std::move(callbacks))
{
    addLogo();
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(32);

    // Closing the banner only passes the request on to clearError. Whether the banner shows is
    // decided in refresh() from m_error.
    m_banner = addErrorBanner(content(), column(), [this] {
        if (m_callbacks.clearError)
            m_callbacks.clearError();
    });

    auto onSubmit = [this] { submit(); };
    AuthTextField::Setup name;
    name.icon = QVIconId::person;
    name.autocorrect = true;
    name.onSubmitted = onSubmit;
    m_name = new AuthTextField(name, column());
    // Words capitalised, as a name is typed.
    m_name->lineEdit()->setInputMethodHints(Qt::ImhNone);

    m_email = new AuthTextField(emailSetup(onSubmit), column());
    m_password = new AuthTextField(
        passwordSetup(QVIconId::lockOutline, AuthValidators::newPassword, onSubmit), column());
    // The password field must be created first, because the confirm setup takes its pointer.
    m_confirm = new AuthTextField(confirmSetup(QVIconId::lockOutline, m_password, onSubmit), column());

    // Each field brings 16 pixels below it, so the 8 added after the loop make 24 between the last
    // field and the button.
    for (AuthTextField* field : {m_name, m_email, m_password, m_confirm}) {
        content()->addWidget(field);
        content()->addSpacing(16);
    }
    content()->addSpacing(8);

    m_submit = newPrimaryButton(onSubmit, column());
    content()->addWidget(m_submit);
    content()->addSpacing(24);

    const FooterLine footer = addFooterLine(QString(), [this] {
        if (m_callbacks.onSignIn)
            m_callbacks.onSignIn();
    });
    m_haveAccount = footer.prompt;
    m_signIn = footer.link;

    setTabChain({m_name->lineEdit(), m_email->lineEdit(), m_password->lineEdit(), m_confirm->lineEdit(),
                 m_submit->button(), m_signIn});
    // Must stay last, since refresh() uses every widget pointer set above.
    refresh();
}

void RegisterScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_title->setText(l10n.auth_register_title());
    m_subtitle->setText(l10n.auth_register_subtitle());
    m_banner->setMessage(m_error.value_or(QString()));
    // Visibility follows the presence of an error, not its text, so an error with an empty text
    // would still show the banner.
    m_banner->setVisible(m_error.has_value());
    m_name->setLabel(l10n.auth_register_nameLabel());
    m_name->setHint(l10n.auth_register_nameHint());
    m_email->setLabel(l10n.auth_login_emailLabel());
    m_email->setHint(l10n.auth_login_emailHint());
    m_password->setLabel(l10n.auth_login_passwordLabel());
    m_password->setHint(l10n.auth_login_passwordHint());
    m_confirm->setLabel(l10n.auth_register_confirmPasswordLabel());
    m_confirm->setHint(l10n.auth_login_passwordHint());
    m_haveAccount->setText(l10n.auth_register_alreadyHaveAccount());
    m_signIn->setLabel(l10n.auth_login_signIn());
    QVButton* button = m_submit->button();
    button->setLabel(isLoading() ? l10n.auth_register_creatingAccount() : l10n.auth_register_createAccount());
    button->setLoading(isLoading());
}

// The returned task is not kept; the coroutine carries on by itself after this call returns.
void RegisterScreen::submit()
{
    if (isLoading())
        return;
    handleRegister();
}

QCoro::Task<> RegisterScreen::handleRegister()
{
    // The name is not in the validated list because it is optional. Validation stands first, so it
    // runs even when no callback is set.
    if (!validateAuthForm({m_email, m_password, m_confirm}) || !m_callbacks.registerUser)
        co_return;
    dropFieldFocus();
    QPointer<RegisterScreen> self(this);
    setBusy(true);
    const QString trimmedName = m_name->text().trimmed();
    // A name of three spaces trims to nothing and is passed as none, not as an empty string.
    const std::optional<QString> name = trimmedName.isEmpty() ? std::nullopt : std::optional(trimmedName);
    // A local copy keeps the callable alive during the await, even if the screen and its
    // m_callbacks are destroyed meanwhile.
    auto registerUser = m_callbacks.registerUser;
    bool ok = false;
    try {
        ok = co_await registerUser(m_email->text().trimmed(), name, m_password->text());
    } catch (...) {
        // The notifier reports its failures in the state, not by throwing.
    }
    // With the screen gone no member may be touched, and onRegistered is not called.
    if (!self)
        co_return;
    // Busy is cleared on failure too, so the form can be sent again. After a false answer or an
    // exception nothing else happens here.
    setBusy(false);
    if (ok && m_callbacks.onRegistered)
        m_callbacks.onRegistered();
}

} // namespace quorvanth
