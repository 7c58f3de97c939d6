/*
 * Resets a forgotten password with the recovery key and then moves on by itself. Typing in the key
 * field runs through setRecoveryKey(), which keeps the text grouped; submitting goes through
 * submit() to handleSubmit(), which validates four fields and awaits the recoverWithKey callback.
 * The outcome lands in m_error or m_success, and refresh() turns it into a banner or a success
 * box. Success also starts a two-second timer that ends in onRecovered.
 */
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

// The timer source is first used after a successful recovery, so it must be non-null and still
// alive at that point.
RecoverWithKeyScreen::RecoverWithKeyScreen(Callbacks callbacks, TimerSource* timers, QWidget* parent)
    : AuthScreenBase(400, parent), m_callbacks(std::move(callbacks)), m_timers(timers)
{
    auto back = [this] {
        if (m_callbacks.onBack)
            m_callbacks.onBack();
    };
    m_backLink = addBackLink(back);
    addGap(16);
    addHeaderIcon(QVIconId::key);
    addGap(24);
    m_title = addTitle();
    addGap(8);
    m_subtitle = addSubtitle();
    addGap(32);

    QVBoxLayout* form = nullptr;
    m_form = addSection(form);
    m_banner = addErrorBanner(form, m_form);

    auto onSubmit = [this] { submit(); };
    // Looks the localizations up at each validation instead of holding a reference from
    // construction time.
    auto l10n = [this]() -> const AppLocalizations& { return AppLocalizations::of(this); };
    m_email = new AuthTextField(emailSetup(onSubmit), m_form);

    AuthTextField::Setup key;
    key.icon = QVIconId::key;
    // Asks input methods for capitals and tells them not to predict or store the text, as the key
    // is a secret.
    key.inputHints = Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData;
    key.validator = [l10n](const QString& t) { return AuthValidators::recoveryKey(l10n(), t); };
    key.onChanged = [this](const QString& t) { setRecoveryKey(t); };
    key.onSubmitted = onSubmit;
    m_key = new AuthTextField(key, m_form);
    // Must exist before m_confirm, which is set up to compare against it.
    m_password =
        new AuthTextField(passwordSetup(QVIconId::lockReset, AuthValidators::newPassword, onSubmit), m_form);
    m_confirm = new AuthTextField(confirmSetup(QVIconId::lockReset, m_password, onSubmit), m_form);

    for (AuthTextField* field : {m_email, m_key, m_password, m_confirm}) {
        form->addWidget(field);
        form->addSpacing(16);
    }
    form->addSpacing(8);
    m_submit = newPrimaryButton(onSubmit, m_form);
    form->addWidget(m_submit);

    // Placed in the column beside m_form, because a child of the form would vanish with it on
    // success.
    m_successBox = new AuthNoticeBox(AuthNoticeBox::Kind::success, true, column());
    content()->addWidget(m_successBox);

    setTabChain({m_backLink, m_email->lineEdit(), m_key->lineEdit(), m_password->lineEdit(),
                 m_confirm->lineEdit(), m_submit->button()});
    refresh();
}

// The field still exists here, as QWidget deletes its children later, in its own destructor. Empty
// text passes setRecoveryKey() unchanged, so nothing is written back.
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

// Typing "abcde" gives "ABCD-E" with the cursor at 6, after the last character. The equality test
// ends the cycle: text set from here is already formatted, so a further change notice returns at
// once.
void RecoverWithKeyScreen::setRecoveryKey(const QString& text)
{
    const QString formatted = formatRecoveryKey(text);
    if (formatted == text)
        return;
    QLineEdit* edit = m_key->lineEdit();
    edit->setText(formatted);
    edit->setCursorPosition(formatted.size());
}

// The m_success test also covers the two seconds before onRecovered, when a second recovery must
// not start.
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
    // Guards both the wait for the answer and the timer callback below.
    QPointer<RecoverWithKeyScreen> self(this);
    m_isLoading = true;
    m_error.reset();
    refresh();
    auto recover = m_callbacks.recoverWithKey;
    // All three arguments are strings, so the compiler would not notice a swap: the order is
    // e-mail, password, key. The password goes untrimmed and the key keeps its dashes.
    const std::function<QCoro::Task<bool>()> request =
        [recover, email = m_email->text().trimmed(), password = m_password->text(),
         key = m_key->text().trimmed()] { return recover(email, password, key); };
    const Attempt result = co_await attempt(request);
    if (!self)
        co_return;
    m_isLoading = false;
    if (result.thrown) {
        m_error = result.thrown;
    } else if (result.ok) {
        m_success = true;
        // Leaves the success box readable for two seconds. The screen can be closed meanwhile,
        // hence the test of self before the callback.
        m_doneTimer = m_timers->singleShot(std::chrono::seconds(2), [self] {
            if (self && self->m_callbacks.onRecovered)
                self->m_callbacks.onRecovered();
        });
    } else {
        // A false answer carries no reason, so the account state is asked for one before the
        // general text is used.
        const std::optional<QString> stateError =
            m_callbacks.lastError ? m_callbacks.lastError() : std::nullopt;
        m_error =
            stateError ? stateError : std::optional(AppLocalizations::of(this).auth_recoverWithKey_failed());
    }
    // Runs for each outcome, as the button would otherwise keep showing the loading state.
    refresh();
}

} // namespace quorvanth
