#pragma once

#include "features/settings/widgets/account_sections.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace quorvanth {

class QVButton;
class QVIconButton;
class QVText;
class SettingsNotifier;

// The "/settings" page: every user setting, written at once through the
// settings notifier (no save button), plus the account, sync and deletion
// sections whose actions the wrapper hands in.
class SettingsScreen : public QWidget
{
    Q_OBJECT
public:
    using FolderPicker =
        std::function<QCoro::Task<std::optional<QString>>(QString title, std::optional<QString> start)>;

    struct Params
    {
        std::shared_ptr<SettingsNotifier> settings;
        AccountView account;
        QString appVersion;
        // Without it the page has no Updates section.
        bool hasInAppUpdater = true;
        std::function<void()> onBack;
        std::function<void()> onCheckForUpdates;
        std::function<void()> onLogout;
        std::function<void()> onSignIn;
        std::function<void()> onChangePassword;
        std::function<void()> onSetupRecoveryKey;
        std::function<QCoro::Task<AccountDeletion>(QString password)> onDeleteAccount;
        // One sync run: its failure, none when it succeeded.
        std::function<QCoro::Task<std::optional<AppError>>()> syncNow;
        // The platform's folder picker: the chosen folder, none when cancelled.
        FolderPicker pickFolder;
        // Keeps the chosen download folder reachable in later runs.
        std::function<void(const QString& path)> rememberFolder;
        std::function<void()> onOpenTrustedServers;
        std::function<void(const QUrl&)> openUrl;
        QUrl termsUrl;
        QUrl privacyUrl;
        std::function<qint64()> nowMicros;
        // The deletion's dialogs; the kit's when not given.
        std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>)> confirmDeletion;
        std::function<QCoro::Task<std::optional<QString>>(QWidget*)> askDeletionPassword;
    };

    explicit SettingsScreen(Params params, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // The account values follow the sign-in state.
    void setAccount(const AccountView& account);

    // The section headings in page order.
    QStringList sectionTitles() const;
    // The download-folder picker as the folder button runs it.
    QCoro::Task<void> pickDefaultFolder();

    NumberSelector* maxConcurrentSelector() const { return m_maxConcurrent; }
    NumberSelector* maxRetriesSelector() const { return m_maxRetries; }
    NumberSelector* clearHistorySelector() const { return m_clearHistory; }
    ThemeModeSelector* themeSelector() const { return m_theme; }
    LanguageSelector* languageSelector() const { return m_language; }
    DropdownSelector* channelSelector() const { return m_channel; }
    DropdownSelector* logLevelSelector() const { return m_logLevel; }
    SettingsToggle* toggle(const Setting<bool>& setting) const;
    QVText* downloadPathText() const { return m_downloadPath; }
    QVButton* resetButton() const { return m_reset; }
    QVButton* manageTrustedButton() const { return m_manageTrusted; }
    QVButton* checkNowButton() const { return m_checkNow; }
    QVText* currentVersionText() const { return m_currentVersion; }
    AccountSection* accountSection() const { return m_accountSection; }
    SyncSection* syncSection() const { return m_syncSection; }
    DeleteAccountRow* deleteAccountRow() const { return m_deleteRow; }
    QWidget* accountManagementSection() const { return m_accountManagement; }

private:
    void build();
    void apply();
    // The switch row of `setting`, named after its key.
    SettingsToggle* addToggle(class SettingsSection* section, const Setting<bool>& setting);

    Params m_params;
    QPointer<QWidget> m_page;
    QScrollArea* m_scroll = nullptr;
    QList<SettingsSection*> m_sections;
    // Each switch row with the setting it writes.
    QList<QPair<const Setting<bool>*, SettingsToggle*>> m_toggles;
    QVButton* m_reset = nullptr;
    ThemeModeSelector* m_theme = nullptr;
    LanguageSelector* m_language = nullptr;
    NumberSelector* m_maxConcurrent = nullptr;
    NumberSelector* m_maxRetries = nullptr;
    NumberSelector* m_clearHistory = nullptr;
    QVText* m_downloadPath = nullptr;
    QVButton* m_manageTrusted = nullptr;
    DropdownSelector* m_channel = nullptr;
    DropdownSelector* m_logLevel = nullptr;
    QVButton* m_checkNow = nullptr;
    QVText* m_currentVersion = nullptr;
    AccountSection* m_accountSection = nullptr;
    SyncSection* m_syncSection = nullptr;
    QWidget* m_accountManagement = nullptr;
    DeleteAccountRow* m_deleteRow = nullptr;
};

} // namespace quorvanth
