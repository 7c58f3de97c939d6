#pragma once

#include "core/errors/app_error.h"
#include "core/utils/timestamp.h"
#include "features/settings/widgets/settings_blocks.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QStackedLayout;

namespace quorvanth {

class AppLocalizations;
class CircularProgress;
class QVButton;
class QVText;

// "Never", "Just now", "<n> min ago", "<n> hours ago", "<n> days ago"; a
// time in the future (a changed clock) is "Just now".
QString formatLastSync(const AppLocalizations& l10n, const std::optional<Timestamp>& lastSync,
                       qint64 nowMicros);
// How an account deletion ended; a failure to carry it out arrives as an
// exception instead.
enum class AccountDeletion
{
    deleted,
    refused,
    // The account's password was not the one given: nothing was deleted.
    wrongPassword,
};

// What the account part of the page shows.
struct AccountView
{
    bool isLoggedIn = false;
    std::optional<QString> email;
    bool isSyncing = false;
    std::optional<Timestamp> lastSyncAt;
    int pendingOperations = 0;
};

// Signed out: an invitation to sign in. Signed in: the e-mail, Logout,
// Change Password and Recovery Key.
class AccountSection : public SettingsSection
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onSignIn;
        std::function<void()> onLogout;
        std::function<void()> onChangePassword;
        std::function<void()> onSetupRecoveryKey;
    };
    explicit AccountSection(Callbacks callbacks, QWidget* parent = nullptr);
    void setAccount(const AccountView& account);

    QVButton* signInButton() const { return m_signIn; }
    QVButton* logoutButton() const { return m_logout; }
    QVButton* changePasswordButton() const { return m_changePassword; }
    QVButton* recoveryKeyButton() const { return m_recoveryKey; }
    QVText* emailText() const { return m_email; }
    bool showsSignedIn() const;

private:
    QStackedLayout* m_stack;
    QWidget* m_signedOut;
    QWidget* m_signedIn;
    QVButton* m_signIn;
    QVText* m_email;
    QVButton* m_logout;
    QVButton* m_changePassword;
    QVButton* m_recoveryKey;
};

// Sync status with Sync Now, auto-sync on start-up and the interval.
class SyncSection : public SettingsSection
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Runs one sync: its failure, none when it succeeded.
        std::function<QCoro::Task<std::optional<AppError>>()> syncNow;
        std::function<void(bool)> setAutoSyncOnStartup;
        std::function<void(int)> setSyncIntervalMinutes;
        std::function<qint64()> nowMicros;
    };
    explicit SyncSection(Callbacks callbacks, QWidget* parent = nullptr);
    void setAccount(const AccountView& account);
    void setSettings(bool autoSyncOnStartup, int syncIntervalMinutes);
    // Runs one sync; a failure is reported in a snack bar.
    QCoro::Task<void> sync();

    QVButton* syncButton() const { return m_syncButton; }
    CircularProgress* spinner() const { return m_spinner; }
    QVText* lastSyncText() const { return m_lastSync; }
    QVText* pendingBadge() const { return m_pending; }
    SettingsToggle* autoOnStartup() const { return m_auto; }
    NumberSelector* interval() const { return m_interval; }

private:
    // Starts a sync from the button; nobody waits for it.
    void startSync();

    Callbacks m_callbacks;
    QVButton* m_syncButton;
    CircularProgress* m_spinner;
    QVText* m_lastSync;
    QVText* m_pending;
    SettingsToggle* m_auto;
    NumberSelector* m_interval;
};

// The account deletion row: confirmation, password, then the deletion; the
// outcome is reported in a snack bar. The password is passed on and wiped.
class DeleteAccountRow : public SettingsRow
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<QCoro::Task<AccountDeletion>(QString password)> deleteAccount;
        // The confirmation (true to go on) and the password prompt (none when
        // cancelled); the kit's dialogs when not given.
        std::function<QCoro::Task<bool>(QWidget* context, std::optional<QString> email)> confirm;
        std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> askPassword;
    };
    DeleteAccountRow(Callbacks callbacks, std::optional<QString> email, QWidget* parent = nullptr);
    void setEmail(std::optional<QString> email) { m_email = std::move(email); }
    QCoro::Task<void> run();

    bool isDeleting() const { return m_isDeleting; }
    QVButton* deleteButton() const { return m_button; }

private:
    void setDeleting(bool deleting);

    Callbacks m_callbacks;
    std::optional<QString> m_email;
    bool m_isDeleting = false;
    QVButton* m_button;
    CircularProgress* m_spinner;
};

// The kit dialogs the deletion row uses by default.
QCoro::Task<bool> confirmAccountDeletion(QWidget* context, std::optional<QString> email);
// The password dialog: `message` says what the password is asked for.
QCoro::Task<std::optional<QString>> askAccountPassword(QWidget* context, QString title, QString message,
                                                       QString confirmLabel);

} // namespace quorvanth
