#include "features/auth/views/recover_with_key_screen.h"

#include "core/utils/clock.h"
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

RecoverWithKeyScreen::RecoverWithKeyScreen(Callbacks callbacks, TimerSource* timers, QWidget* parent)
    : AuthScreenBase(400, parent), m_callbacks(std::move(callbacks)), m_timers(timers)
{
    auto back = [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    };
    setBackAction(back);
    m_backLink = new AuthLinkButton(QString(), AuthLinkButton::Tone::muted, back, QVIconId::arrowBack, true);
    content()->addWidget(m_backLink, 0, Qt::AlignLeft);
    addGap(16);
    addHeaderIcon(QVIconId::key);
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(32);

    m_form = new QWidget(column());
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    m_banner = new AuthErrorBanner({}, m_form);
    form->addWidget(m_banner);
    m_banner->hide();

    auto l10n = [this]() -> const AppLocalizations& { return AppLocalizations::of(this); };
    AuthTextField::Setup email;
    email.icon = QVIconId::emailOutline;
    email.inputHints = Qt::ImhEmailCharactersOnly;
    email.validator = [l10n](const QString& t) { return AuthValidators::email(l10n(), t); };
    email.onSubmitted = [this] { submit(); };
    m_email = new AuthTextField(email, m_form);

    AuthTextField::Setup key;
    key.icon = QVIconId::key;
    key.inputHints = Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
    key.validator = [l10n](const QString& t) { return AuthValidators::recoveryKey(l10n(), t); };
    key.onChanged = [this](const QString& t) { setRecoveryKey(t); };
    key.onSubmitted = [this] { submit(); };
    m_key = new AuthTextField(key, m_form);

    AuthTextField::Setup password;
    password.icon = QVIconId::lockReset;
    password.obscureText = true;
    password.validator = [l10n](const QString& t) { return AuthValidators::newPassword(l10n(), t); };
    password.onSubmitted = [this] { submit(); };
    m_password = new AuthTextField(password, m_form);

    AuthTextField::Setup confirm;
    confirm.icon = QVIconId::lockReset;
    confirm.obscureText = true;
    confirm.validator = [this, l10n](const QString& t) {
        return AuthValidators::confirmation(l10n(), t, m_password->text());
    };
    confirm.onSubmitted = [this] { submit(); };
    m_confirm = new AuthTextField(confirm, m_form);

    for (AuthTextField* field : {m_email, m_key, m_password, m_confirm}) {
        form->addWidget(field);
        form->addSpacing(16);
    }
    form->addSpacing(8);
    m_submit = new AuthPrimaryButton(
        new QVButton(QString(), QVButtonVariant::primary, QVButtonSize::medium, [this] { submit(); }), m_form);
    form->addWidget(m_submit);
    content()->addWidget(m_form);

    m_successBox = new AuthNoticeBox(AuthNoticeBox::Kind::success, true, column());
    content()->addWidget(m_successBox);

    setTabChain({m_backLink, m_email->lineEdit(), m_key->lineEdit(), m_password->lineEdit(),
                 m_confirm->lineEdit(), m_submit->button()});
    refresh();
}

RecoverWithKeyScreen::~RecoverWithKeyScreen()
{
    // The key is a secret: leave no copy of it in the field's buffer.
    m_key->lineEdit()->setText(QString()); // setText, unlike clear(), also drops the undo history
}

void RecoverWithKeyScreen::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_backLink->setLabel(l10n.auth_recoverWithKey_backToLogin());
    m_title->setText(l10n.auth_recoverWithKey_title());
    m_subtitle->setText(l10n.auth_recoverWithKey_subtitle());
    m_form->setVisible(!m_success);
    m_banner->setMessage(m_error.value_or(QString()));
    m_banner->setVisible(m_error.has_value());
    m_email->setLabel(l10n.auth_login_emailLabel());
    m_email->setHint(l10n.auth_login_emailHint());
    m_key->setLabel(l10n.auth_recoverWithKey_recoveryKeyLabel());
    m_key->setHint(l10n.auth_recoverWithKey_recoveryKeyHint());
    m_password->setLabel(l10n.auth_recoverWithKey_newPasswordLabel());
    m_password->setHint(l10n.auth_login_passwordHint());
    m_confirm->setLabel(l10n.auth_recoverWithKey_confirmPasswordLabel());
    m_confirm->setHint(l10n.auth_login_passwordHint());
    QVButton* button = m_submit->button();
    button->setLabel(m_isLoading ? l10n.auth_recoverWithKey_recovering() : l10n.auth_recoverWithKey_submit());
    button->setLoading(m_isLoading);
    m_successBox->setVisible(m_success);
    m_successBox->setTexts(l10n.auth_recoverWithKey_success(), l10n.auth_recoverWithKey_successDesc());
}

void RecoverWithKeyScreen::setRecoveryKey(const QString& text)
{
    const QString formatted = formatRecoveryKey(text);
    if (formatted == text)
        return;
    QLineEdit* edit = m_key->lineEdit();
    edit->setText(formatted);
    edit->setCursorPosition(formatted.size());
}

void RecoverWithKeyScreen::submit()
{
    if (m_isLoading || m_success)
        return;
    handleSubmit();
}

QCoro::Task<> RecoverWithKeyScreen::handleSubmit()
{
    if (!validateAuthForm({m_email, m_key, m_password, m_confirm}) || !m_callbacks.recoverWithKey)
        co_return;
    dropFieldFocus();
    QPointer<RecoverWithKeyScreen> self(this);
    m_isLoading = true;
    m_error.reset();
    refresh();
    auto recover = m_callbacks.recoverWithKey;
    bool ok = false;
    std::optional<QString> thrown;
    try {
        ok = co_await recover(m_email->text().trimmed(), m_password->text(), m_key->text().trimmed());
    } catch (const std::exception& e) {
        thrown = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_isLoading = false;
    if (thrown) {
        m_error = thrown;
    } else if (ok) {
        m_success = true;
        m_doneTimer = m_timers->singleShot(std::chrono::seconds(2), [self] {
            if (self && self->m_callbacks.onRecovered)
                self->m_callbacks.onRecovered();
        });
    } else {
        const std::optional<QString> stateError = m_callbacks.lastError ? m_callbacks.lastError() : std::nullopt;
        m_error = stateError ? stateError : std::optional(AppLocalizations::of(this).auth_recoverWithKey_failed());
    }
    refresh();
}

} // namespace quorvanth
