/*
 * Builds the account, sync and account-deletion parts of the settings page and runs the longer
 * actions behind them. The sections hold no account state that they fetch themselves: setAccount()
 * and setSettings() push values into widgets built once in the constructors. Syncing and deleting
 * are coroutines started detached from a button press. Since the widget can be deleted during any
 * wait, they copy the callbacks into locals before the first co_await and check a QPointer before
 * using the widget again. Their outcome reaches the user as a snack bar.
 */
#include "features/settings/widgets/account_sections.h"

#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/circular_progress.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/settings/models/settings_fields.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <exception>

namespace quorvanth {

namespace {

// Shows nothing when no snack bar host is found for the widget, so callers need no check of their
// own.
void showBar(QWidget* from, const QString& text, std::chrono::milliseconds duration)
{
    if (SnackBarHost* bars = SnackBarHost::of(from))
        bars->showSnackBar(SnackBar{text, duration, {}, {}, {}});
}

} // namespace

// Turns the age of the last sync into a phrase, in whole units that are rounded down. An age of 59
// minutes 59 seconds gives 59 minutes, 90 minutes gives 1 hour, 24 hours gives 1 day and 47 hours
// is still 1 day.
QString formatLastSync(const AppLocalizations& l10n, const std::optional<Timestamp>& lastSync,
                       qint64 nowMicros)
{
    if (!lastSync)
        return l10n.settings_sync_never();
    const qint64 elapsed = nowMicros - lastSync->microsecondsSinceEpoch();
    const qint64 minutes = elapsed / 60'000'000;
    // A sync time later than now gives a negative age, which also lands here and reads as "just
    // now".
    if (minutes < 1)
        return l10n.settings_sync_justNow();
    if (minutes < 60)
        return l10n.settings_sync_minutesAgo(int(minutes));
    const qint64 hours = elapsed / 3'600'000'000LL;
    // Hours run from 1 to 23. The day count is computed from the full age again, not from the
    // rounded hours.
    if (hours > 23)
        return l10n.settings_sync_daysAgo(int(elapsed / 86'400'000'000LL));
    return l10n.settings_sync_hoursAgo(int(hours));
}

// ---- account -----------------------------------------------------------------------

AccountSection::AccountSection(Callbacks callbacks, QWidget* parent)
    : SettingsSection(AppLocalizations::of(parent).settings_account(), QVIconId::person, parent)
{
    // The callbacks are not kept in the section; each goes straight to its button.
    const AppLocalizations& l10n = AppLocalizations::of(parent);
    auto* body = new QWidget;
    // Both faces of the section are built up front and setAccount() switches between them. Until
    // it is called, the signed-out face shows, because a stacked layout starts with the first
    // widget added.
    m_stack = new QStackedLayout(body);

    m_signedOut = new QWidget;
    auto* out = new QVBoxLayout(m_signedOut);
    out->setContentsMargins(16, 16, 16, 16);
    out->setSpacing(8);
    auto* invite = new QVText(l10n.settings_account_signInTitle(), QVTypography::titleMedium(),
                              colorRole(&QVColorsExtension::textPrimaryColor));
    wrapLines(invite);
    out->addWidget(invite);
    auto* inviteDesc = new QVText(l10n.settings_account_signInDesc(), QVTypography::bodySmall(),
                                  colorRole(&QVColorsExtension::textSecondaryColor));
    wrapLines(inviteDesc);
    out->addWidget(inviteDesc);
    m_signIn = new QVButton(l10n.settings_account_signIn(), QVButtonVariant::primary, QVButtonSize::medium,
                            callbacks.onSignIn);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setIcon(QVIconId::login);
    out->addWidget(m_signIn, 0, Qt::AlignLeft);
    m_stack->addWidget(m_signedOut);

    m_signedIn = new QWidget;
    auto* in = new QVBoxLayout(m_signedIn);
    in->setContentsMargins(16, 12, 16, 12);
    in->setSpacing(8);
    auto* first = new QHBoxLayout;
    m_email =
        new QVText(QString(), QVTypography::titleMedium(), colorRole(&QVColorsExtension::textPrimaryColor));
    m_email->setObjectName(QStringLiteral("accountEmail"));
    // A long address is cut with an ellipsis so that the log-out button beside it keeps its room.
    m_email->setElide(true);
    first->addWidget(m_email, 1);
    m_logout = new QVButton(l10n.settings_account_logout(), QVButtonVariant::ghost, QVButtonSize::small,
                            callbacks.onLogout);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setIcon(QVIconId::logout);
    first->addWidget(m_logout);
    in->addLayout(first);
    m_changePassword = new QVButton(l10n.settings_account_changePassword(), QVButtonVariant::ghost,
                                    QVButtonSize::medium, callbacks.onChangePassword);
    m_changePassword->setObjectName(QStringLiteral("changePasswordButton"));
    m_changePassword->setIcon(QVIconId::lockOutline);
    m_changePassword->setFullWidth(true);
    in->addWidget(m_changePassword);
    m_recoveryKey = new QVButton(l10n.settings_recoveryKey(), QVButtonVariant::ghost, QVButtonSize::medium,
                                 callbacks.onSetupRecoveryKey);
    m_recoveryKey->setObjectName(QStringLiteral("recoveryKeyButton"));
    m_recoveryKey->setIcon(QVIconId::key);
    m_recoveryKey->setFullWidth(true);
    in->addWidget(m_recoveryKey);
    m_stack->addWidget(m_signedIn);

    addRow(body);
}

// The text is set even while signed out, when its page is not shown. Without an address the
// literal "User" stands in for it.
void AccountSection::setAccount(const AccountView& account)
{
    m_email->setText(account.email.value_or(QStringLiteral("User")));
    m_stack->setCurrentWidget(account.isLoggedIn ? m_signedIn : m_signedOut);
    // The sign-in button spans the section on a compact layout. The layout is read at this call,
    // so the width follows the next account update.
    m_signIn->setFullWidth(AdaptiveContext::isCompact(*this));
}

// Asks the stack itself, so the answer cannot drift from what is on screen.
bool AccountSection::showsSignedIn() const
{
    return m_stack->currentWidget() == m_signedIn;
}

// ---- sync ----------------------------------------------------------------------------

SyncSection::SyncSection(Callbacks callbacks, QWidget* parent)
    : SettingsSection(AppLocalizations::of(parent).settings_sync(), QVIconId::sync, parent),
      m_callbacks(std::move(callbacks))
{
    // The callbacks parameter has been moved from by now; the body has to use m_callbacks.
    const AppLocalizations& l10n = AppLocalizations::of(parent);
    auto* status = new QWidget;
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(16, 12, 16, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QVText(l10n.settings_sync_syncNow(), QVTypography::titleMedium(),
                                colorRole(&QVColorsExtension::textPrimaryColor)));
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    m_lastSync =
        new QVText(QString(), QVTypography::bodySmall(), colorRole(&QVColorsExtension::textSecondaryColor));
    m_lastSync->setObjectName(QStringLiteral("lastSync"));
    line->addWidget(m_lastSync);
    m_pending =
        new QVText(QString(), QVTypography::labelSmall(), colorRole(&QVColorsExtension::warningColor));
    m_pending->setObjectName(QStringLiteral("pendingBadge"));
    line->addWidget(m_pending);
    line->addStretch();
    texts->addLayout(line);
    row->addLayout(texts, 1);
    // The spinner and the button share the end of the row, and setAccount() shows one or the
    // other. Neither has its proper visibility before that first call.
    m_spinner = new CircularProgress(16, 2);
    row->addWidget(m_spinner);
    m_syncButton = new QVButton(l10n.settings_sync(), QVButtonVariant::secondary, QVButtonSize::small,
                                [this] { startSync(); });
    m_syncButton->setObjectName(QStringLiteral("syncButton"));
    m_syncButton->setIcon(QVIconId::sync);
    row->addWidget(m_syncButton);
    addRow(status);
    addDivider();

    const auto& autoSync = settings::autoSyncOnStartup;
    // This switch and the interval below are built here and not by the screen, so the screen has
    // to hand their values over through setSettings().
    m_auto = new SettingsToggle((l10n.*autoSync.title)(), (l10n.*autoSync.description)(),
                                m_callbacks.setAutoSyncOnStartup);
    addRow(m_auto);
    addDivider();
    const auto& interval = settings::syncIntervalMinutes;
    m_interval = new NumberSelector(*interval.range, m_callbacks.setSyncIntervalMinutes);
    addRow(new SettingsRow((l10n.*interval.title)(), (l10n.*interval.description)(), m_interval, false));
}

// Shows one snapshot of the account. The age of the last sync is worked out once per call and does
// not advance by itself between calls.
void SyncSection::setAccount(const AccountView& account)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Without a clock the time is 0, the start of the epoch. Any later sync time then has a
    // negative age and is shown as "just now".
    const qint64 now = m_callbacks.nowMicros ? m_callbacks.nowMicros() : 0;
    m_lastSync->setText(l10n.settings_sync_lastSync(formatLastSync(l10n, account.lastSyncAt, now)));
    m_pending->setText(l10n.settings_sync_pending(account.pendingOperations));
    // The badge disappears at 0 instead of saying that nothing is pending.
    m_pending->setVisible(account.pendingOperations > 0);
    m_spinner->setVisible(account.isSyncing);
    m_syncButton->setVisible(!account.isSyncing);
    // Without an action the kit's button is disabled.
    m_syncButton->setOnPressed(account.isLoggedIn ? std::function<void()>([this] { startSync(); })
                                                  : std::function<void()>());
}

void SyncSection::setSettings(bool autoSyncOnStartup, int syncIntervalMinutes)
{
    m_auto->setValue(autoSyncOnStartup);
    m_interval->setValue(syncIntervalMinutes);
}

// A button handler cannot await, so the task is handed to runDetached together with the log
// category and a description of the work.
void SyncSection::startSync()
{
    runDetached(sync(), qvSync(), QStringLiteral("Syncing from the settings"));
}

// Does not touch the spinner: progress is shown when setAccount() receives an account that is
// syncing. A success is silent here, and only a failure brings up a bar.
QCoro::Task<void> SyncSection::sync()
{
    if (!m_callbacks.syncNow)
        co_return;
    QPointer<SyncSection> self(this);
    // The copy lives in the coroutine, so the function object survives even if the section is
    // deleted during the run.
    auto syncNow = m_callbacks.syncNow;
    const std::optional<AppError> failure = co_await syncNow();
    // The check of self comes before any use of the section; a failure that arrives after the page
    // has closed is not shown.
    if (!self || !failure)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    showBar(this, failureText(l10n, failure->code(), failure->subject(), failure->serverText()),
            std::chrono::seconds(4));
}

// ---- deletion ------------------------------------------------------------------------

QCoro::Task<bool> confirmAccountDeletion(QWidget* context, std::optional<QString> email)
{
    // The translations are read before the wait and not after it, so the language reference is not
    // used once the dialog is open.
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("deleteAccountContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Wrapping is switched on for each paragraph, as the translated sentences can be longer than
    // the dialog is wide.
    auto add = [&](const QString& text, QVTextStyle style) {
        auto* t = new QVText(text, style, colorRole(&QVColorsExtension::textPrimaryColor));
        wrapLines(t);
        column->addWidget(t);
        return t;
    };
    // A copy of the body style, so the heavier weight stays with the question and does not affect
    // the paragraphs below it.
    QVTextStyle bold = QVTypography::bodyMedium();
    bold.weight = 700;
    add(l10n.settings_accountManagement_deleteConfirm(), bold);
    add(l10n.settings_accountManagement_deleteWarning(), QVTypography::bodyMedium());
    add(QStringLiteral("• ") + l10n.settings_accountManagement_deleteItem1(), QVTypography::bodyMedium());
    add(QStringLiteral("• ") + l10n.settings_accountManagement_deleteItem2(), QVTypography::bodyMedium());
    if (email) {
        // The kit's text has no italic style; the address is outside text.
        auto* account = new QLabel(l10n.settings_accountManagement_deleteAccountLabel(*email));
        account->setObjectName(QStringLiteral("deleteAccountLabel"));
        // A QLabel guesses the format by default and would render text that looks like markup.
        // Plain text shows the address exactly as it is.
        account->setTextFormat(Qt::PlainText);
        account->setWordWrap(true);
        QFont font = QVTypography::bodySmall().font();
        font.setItalic(true);
        account->setFont(font);
        column->addWidget(account);
    }
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::secondary, QVButtonSize::medium);
    auto* confirm =
        new QVButton(l10n.settings_accountManagement_delete(), QVButtonVariant::danger, QVButtonSize::medium);
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    QVDialog::Options options;
    options.title = l10n.settings_accountManagement_deleteTitle();
    options.content = content;
    options.actions = {cancel, confirm};
    auto* dialog = new QVDialog(std::move(options), context);
    // The handlers need the dialog, and the dialog's options need the buttons, so the buttons are
    // created without an action and connected afterwards.
    cancel->setOnPressed([dialog] { dialog->finish(false); });
    confirm->setOnPressed([dialog] { dialog->finish(true); });
    const QVariant answer = co_await QVDialog::open(context, dialog);
    // Closing the dialog without an answer gives an invalid variant and counts as no; deletion
    // goes on only after an explicit yes.
    co_return answer.isValid() && answer.toBool();
}

// The texts are taken by value because this is a coroutine: it must own them for as long as the
// dialog is open, whatever happens to the caller's strings.
QCoro::Task<std::optional<QString>> askAccountPassword(QWidget* context, QString title, QString message,
                                                       QString confirmLabel)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    QVInputDialog::Options options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.label = l10n.auth_login_passwordLabel();
    options.hint = l10n.auth_login_passwordHint();
    options.confirmLabel = std::move(confirmLabel);
    options.obscureText = true;
    // Returns the message for an empty entry and nothing for an acceptable one. The text is not
    // trimmed, so a password made of spaces passes. The message is captured by value because the
    // validator runs after this function has set it up.
    options.validator =
        [required = l10n.validation_passwordRequired()](const QString& text) -> std::optional<QString> {
        if (text.isEmpty())
            return required;
        return std::nullopt;
    };
    co_return co_await QVInputDialog::show(context, std::move(options));
}

// The base class needs a control before this object's members exist, so it receives an empty
// widget. The body then fills that widget with the button and the spinner.
DeleteAccountRow::DeleteAccountRow(Callbacks callbacks, std::optional<QString> email, QWidget* parent)
    : SettingsRow(AppLocalizations::of(parent).settings_accountManagement_delete(),
                  AppLocalizations::of(parent).settings_accountManagement_deleteDesc(), new QWidget, false,
                  QVColorsExtension::of(parent).errorColor(), parent),
      m_callbacks(std::move(callbacks)), m_email(std::move(email))
{
    // Confirmation and password prompt fall back to the dialogs above, so run() can call both
    // unchecked. The deletion itself has no fallback, and run() tests for it.
    if (!m_callbacks.confirm)
        m_callbacks.confirm = confirmAccountDeletion;
    if (!m_callbacks.askPassword) {
        m_callbacks.askPassword = [](QWidget* context) {
            const AppLocalizations& l10n = AppLocalizations::of(context);
            return askAccountPassword(context, l10n.settings_accountManagement_deleteTitle(),
                                      l10n.settings_accountManagement_deletePasswordPrompt(),
                                      l10n.settings_accountManagement_delete());
        };
    }
    const AppLocalizations& l10n = AppLocalizations::of(parent);
    auto* holder = control();
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    m_button = new QVButton(l10n.common_delete(), QVButtonVariant::ghost, QVButtonSize::small, [this] {
        runDetached(run(), qvSettings(), QStringLiteral("Deleting the account"));
    });
    m_button->setObjectName(QStringLiteral("deleteAccountButton"));
    m_button->setIcon(QVIconId::deleteForever);
    row->addWidget(m_button);
    m_spinner = new CircularProgress(16, 2);
    m_spinner->hide();
    row->addWidget(m_spinner);
}

// Keeps the flag that run() checks and the two widgets together, so the button is never on show
// while a deletion is marked as running.
void DeleteAccountRow::setDeleting(bool deleting)
{
    m_isDeleting = deleting;
    m_button->setVisible(!deleting);
    m_spinner->setVisible(deleting);
}

// Goes from confirmation to password to deletion and leaves at the first step that is refused. The
// row is marked as deleting just for the last step, so cancelling a dialog leaves nothing to undo.
QCoro::Task<void> DeleteAccountRow::run()
{
    // A second start while a deletion is under way ends here without a dialog.
    if (m_isDeleting)
        co_return;
    QPointer<DeleteAccountRow> self(this);
    // All callbacks and the address are copied now, as the row may be gone by the time the later
    // steps need them.
    auto confirm = m_callbacks.confirm;
    auto askPassword = m_callbacks.askPassword;
    auto deleteAccount = m_callbacks.deleteAccount;
    const std::optional<QString> email = m_email;
    const bool confirmed = co_await confirm(this, email);
    // Checked before askPassword receives this row as its context.
    if (!confirmed || !self)
        co_return;
    std::optional<QString> password = co_await askPassword(this);
    // An absent password means the prompt was cancelled. The row is tested first, and without a
    // deletion callback the flow also ends here, before the spinner appears.
    if (!self || !password || password->isEmpty() || !deleteAccount) {
        if (password)
            password->fill(QLatin1Char('0'));
        co_return;
    }
    setDeleting(true);
    std::optional<AccountDeletion> deleted;
    // The exception is kept instead of being handled in the catch block, so that success and
    // failure both pass through the same steps below.
    std::exception_ptr failure;
    try {
        QString given = *password;
        deleted = co_await deleteAccount(std::move(given));
    } catch (...) {
        failure = std::current_exception();
    }
    // The password goes no further than the deletion.
    password->fill(QLatin1Char('0'));
    // With the row gone there is no place for the result and no button to restore; the deletion
    // itself has already finished.
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Must be tested first: after an exception deleted holds no value, and the branches below
    // dereference it.
    if (failure)
        showBar(this, l10n.settings_accountManagement_deleteError(exceptionText(failure)),
                std::chrono::seconds(3));
    else if (*deleted == AccountDeletion::wrongPassword)
        showBar(this, l10n.settings_accountManagement_deleteWrongPassword(), std::chrono::seconds(4));
    else if (*deleted == AccountDeletion::deleted)
        showBar(this, l10n.settings_accountManagement_deleteSuccess(), std::chrono::seconds(2));
    else
        showBar(this, l10n.settings_accountManagement_deleteFailed(), std::chrono::seconds(3));
    // Reached for each outcome while the row exists, so a wrong password or an error lets the user
    // try again.
    setDeleting(false);
}

} // namespace quorvanth
