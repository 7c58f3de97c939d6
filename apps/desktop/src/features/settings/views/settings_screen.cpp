#include "features/settings/views/settings_screen.h"

#include "shared/widgets/language_follower.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/settings/providers/settings_provider.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

QVText::ColorRole role(QColor (QVColorsExtension::*pick)() const)
{
    return [pick](const QVColorsExtension& c) { return (c.*pick)(); };
}

// The page's content is centred and at most this wide.
constexpr int kMaxContentWidth = 700;

class CentredColumn : public QWidget
{
public:
    explicit CentredColumn(QWidget* content)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 16, 16, 32);
        row->addStretch();
        content->setMaximumWidth(kMaxContentWidth);
        row->addWidget(content, 100);
        row->addStretch();
    }
};

} // namespace

SettingsScreen::SettingsScreen(Params params, QWidget* parent) : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("settingsScreen"));
    // The rows are built with their texts; a new language builds them again.
    rebuildOnLanguageChange(this, [this] { build(); });
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    build();
    if (m_params.settings)
        connect(m_params.settings.get(), &NotifierBase::changed, this, [this] { apply(); });
}

SettingsScreen::~SettingsScreen() = default;

SettingsToggle* SettingsScreen::addToggle(SettingsSection* section, const QString& name, const QString& title,
                                          const QString& description, std::function<void(bool)> write)
{
    auto* toggle = new SettingsToggle(title, description, std::move(write));
    toggle->setObjectName(name);
    m_toggles.insert(name, toggle);
    section->addRow(toggle);
    return toggle;
}

SettingsToggle* SettingsScreen::toggle(const QString& settingName) const
{
    return m_toggles.value(settingName);
}

void SettingsScreen::build()
{
    int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    delete m_page;
    m_sections.clear();
    m_toggles.clear();
    m_checkNow = nullptr;
    m_currentVersion = nullptr;
    m_channel = nullptr;
    m_deleteRow = nullptr;
    m_accountManagement = nullptr;

    const AppLocalizations& l10n = AppLocalizations::of(this);
    std::weak_ptr<SettingsNotifier> weak = m_params.settings;
    // Runs `write` on the notifier while it exists.
    auto with = [weak](auto write) {
        return [weak, write](auto value) {
            if (auto s = weak.lock())
                write(*s, value);
        };
    };

    m_page = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(m_page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    auto* back = new QVIconButton(QVIconId::arrowBack, m_params.onBack, l10n.common_back());
    back->setObjectName(QStringLiteral("backButton"));
    barRow->addWidget(back);
    barRow->addWidget(new QVText(l10n.settings_title(), QVTypography::titleLarge(),
                                 role(&QVColorsExtension::textPrimaryColor)),
                      1);
    m_reset = new QVButton(l10n.common_reset(), QVButtonVariant::ghost, QVButtonSize::small, [weak] {
        // No confirmation: every setting goes back to its default at once.
        if (auto s = weak.lock())
            s->resetToDefaults();
    });
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setIcon(QVIconId::restore);
    barRow->addWidget(m_reset);
    pageColumn->addWidget(bar);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto section = [&](SettingsSection* s) {
        m_sections << s;
        column->addWidget(s);
        return s;
    };

    // Account.
    m_accountSection = new AccountSection(
        {m_params.onSignIn, m_params.onLogout, m_params.onChangePassword, m_params.onSetupRecoveryKey}, this);
    section(m_accountSection);

    // Appearance.
    auto* appearance = section(new SettingsSection(l10n.settings_appearance(), QVIconId::autoFix, this));
    m_theme = new ThemeModeSelector(with([](SettingsNotifier& s, AppThemeMode m) { s.setThemeMode(m); }));
    appearance->addRow(new SettingsRow(l10n.settings_appearance_theme(), l10n.settings_appearance_themeDesc(),
                                       m_theme, false));
    appearance->addDivider();
    m_language = new LanguageSelector(l10n.settings_theme_system(),
                                      with([](SettingsNotifier& s, std::optional<QString> code) {
                                          s.update([&code](const SettingsModel& m) {
                                              SettingsModel next = m;
                                              next.locale = code;
                                              return next;
                                          });
                                      }));
    appearance->addRow(new SettingsRow(l10n.settings_appearance_language(),
                                       l10n.settings_appearance_languageDesc(), m_language, false));

    // File Browser.
    auto* browser = section(new SettingsSection(l10n.settings_fileBrowser(), QVIconId::folder, this));
    addToggle(browser, QStringLiteral("showHiddenFiles"), l10n.settings_fileBrowser_showHidden(),
              l10n.settings_fileBrowser_showHiddenDesc(),
              with([](SettingsNotifier& s, bool v) { s.setShowHiddenFiles(v); }));
    browser->addDivider();
    addToggle(browser, QStringLiteral("confirmDelete"), l10n.settings_fileBrowser_confirmDelete(),
              l10n.settings_fileBrowser_confirmDeleteDesc(),
              with([](SettingsNotifier& s, bool v) { s.setConfirmDelete(v); }));
    browser->addDivider();
    addToggle(browser, QStringLiteral("confirmOverwrite"), l10n.settings_fileBrowser_confirmOverwrite(),
              l10n.settings_fileBrowser_confirmOverwriteDesc(),
              with([](SettingsNotifier& s, bool v) { s.setConfirmOverwrite(v); }));

    // Transfers.
    auto* transfers = section(new SettingsSection(l10n.settings_transfers(), QVIconId::swapVert, this));
    m_maxConcurrent = new NumberSelector(
        1, 10, 1, with([](SettingsNotifier& s, int v) { s.setMaxConcurrentTransfers(v); }));
    transfers->addRow(new SettingsRow(l10n.settings_transfers_maxConcurrent(),
                                      l10n.settings_transfers_maxConcurrentDesc(), m_maxConcurrent, false));
    transfers->addDivider();
    addToggle(transfers, QStringLiteral("autoRetryFailedTransfers"), l10n.settings_transfers_autoRetry(),
              l10n.settings_transfers_autoRetryDesc(),
              with([](SettingsNotifier& s, bool v) { s.setAutoRetryFailedTransfers(v); }));
    transfers->addDivider();
    // No setter: the value is stored as given.
    m_maxRetries = new NumberSelector(1, 10, 1, with([](SettingsNotifier& s, int v) {
                                          s.update([v](const SettingsModel& m) {
                                              SettingsModel next = m;
                                              next.maxRetryAttempts = v;
                                              return next;
                                          });
                                      }));
    transfers->addRow(new SettingsRow(l10n.settings_transfers_maxRetries(),
                                      l10n.settings_transfers_maxRetriesDesc(), m_maxRetries, false));

    // Downloads.
    auto* downloads = section(new SettingsSection(l10n.settings_downloads(), QVIconId::download, this));
    auto* folder = new QWidget;
    auto* folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(4);
    m_downloadPath =
        new QVText(QString(), QVTypography::monoSmall(), role(&QVColorsExtension::textSecondaryColor));
    m_downloadPath->setObjectName(QStringLiteral("downloadPath"));
    m_downloadPath->setElide(true);
    // An eliding text asks for no width of its own; the path needs room.
    m_downloadPath->setMinimumWidth(200);
    m_downloadPath->setMaximumWidth(280);
    folderRow->addWidget(m_downloadPath, 1);
    auto* pick = new QVIconButton(
        QVIconId::folderOpen, [this] { pickDefaultFolder(); }, l10n.settings_downloads_pickFolderTitle(),
        QVButtonSize::small);
    pick->setObjectName(QStringLiteral("pickFolderButton"));
    folderRow->addWidget(pick);
    downloads->addRow(new SettingsRow(l10n.settings_downloads_defaultFolder(),
                                      l10n.settings_downloads_defaultFolderDesc(), folder, false));
    downloads->addDivider();
    addToggle(downloads, QStringLiteral("askDownloadLocation"), l10n.settings_downloads_askLocation(),
              l10n.settings_downloads_askLocationDesc(),
              with([](SettingsNotifier& s, bool v) { s.setAskDownloadLocation(v); }));

    // Notifications and Window.
    auto* notifications = section(new SettingsSection(l10n.settings_notifications(), QVIconId::info, this));
    addToggle(notifications, QStringLiteral("showTransferNotifications"),
              l10n.settings_notifications_desktop(), l10n.settings_notifications_desktopDesc(),
              with([](SettingsNotifier& s, bool v) { s.setShowTransferNotifications(v); }));
    auto* window = section(new SettingsSection(l10n.settings_window(), QVIconId::windowMaximize, this));
    addToggle(window, QStringLiteral("rememberWindowPosition"), l10n.settings_window_rememberPosition(),
              l10n.settings_window_rememberPositionDesc(),
              with([](SettingsNotifier& s, bool v) { s.setRememberWindowPosition(v); }));

    // Sync.
    SyncSection::Callbacks sync;
    sync.syncNow = m_params.syncNow;
    sync.setAutoSyncOnStartup = with([](SettingsNotifier& s, bool v) {
        s.update([v](const SettingsModel& m) {
            SettingsModel next = m;
            next.autoSyncOnStartup = v;
            return next;
        });
    });
    sync.setSyncIntervalMinutes = with([](SettingsNotifier& s, int v) {
        s.update([v](const SettingsModel& m) {
            SettingsModel next = m;
            next.syncIntervalMinutes = v;
            return next;
        });
    });
    sync.nowMicros = m_params.nowMicros;
    m_syncSection = new SyncSection(std::move(sync), this);
    section(m_syncSection);

    // Privacy.
    auto* privacy = section(new SettingsSection(l10n.settings_privacy(), QVIconId::shieldOutlined, this));
    m_clearHistory = new NumberSelector(
        0, 365, 7, with([](SettingsNotifier& s, int v) { s.setClearHistoryAfterDays(v); }));
    privacy->addRow(new SettingsRow(l10n.settings_privacy_clearHistory(),
                                    l10n.settings_privacy_clearHistoryDesc(), m_clearHistory, false));
    m_manageTrusted = new QVButton(l10n.settings_manage(), QVButtonVariant::secondary, QVButtonSize::small,
                                   m_params.onOpenTrustedServers);
    m_manageTrusted->setObjectName(QStringLiteral("manageTrustedButton"));
    privacy->addRow(
        new SettingsRow(l10n.trust_settingsTitle(), l10n.trust_settingsSubtitle(), m_manageTrusted, false));

    // Updates, only where the app updates itself.
    if (m_params.hasInAppUpdater) {
        auto* updates = section(new SettingsSection(l10n.settings_updates(), QVIconId::systemUpdate, this));
        addToggle(updates, QStringLiteral("checkForUpdates"), l10n.settings_updates_checkAuto(),
                  l10n.settings_updates_checkAutoDesc(),
                  with([](SettingsNotifier& s, bool v) { s.setCheckForUpdates(v); }));
        updates->addDivider();
        m_channel =
            new DropdownSelector({{QStringLiteral("stable"), l10n.settings_updates_channel_stable()},
                                  {QStringLiteral("beta"), l10n.settings_updates_channel_beta()},
                                  {QStringLiteral("dev"), l10n.settings_updates_channel_dev()}},
                                 with([](SettingsNotifier& s, const QString& v) { s.setUpdateChannel(v); }));
        updates->addRow(new SettingsRow(l10n.settings_updates_channel(), l10n.settings_updates_channelDesc(),
                                        m_channel, false));
        updates->addDivider();
        m_checkNow = new QVButton(l10n.settings_updates_checkNow(), QVButtonVariant::secondary,
                                  QVButtonSize::small, m_params.onCheckForUpdates);
        m_checkNow->setObjectName(QStringLiteral("checkNowButton"));
        auto* checkRow =
            new SettingsRow(l10n.settings_updates_checkAuto(),
                            l10n.settings_updates_currentVersion(m_params.appVersion), m_checkNow, false);
        checkRow->setFullWidthBelow(true);
        m_currentVersion = checkRow->descriptionText();
        updates->addRow(checkRow);
    }

    // Advanced.
    auto* advanced = section(new SettingsSection(l10n.settings_advanced(), QVIconId::codeTags, this));
    addToggle(advanced, QStringLiteral("debugMode"), l10n.settings_advanced_debugMode(),
              l10n.settings_advanced_debugModeDesc(),
              with([](SettingsNotifier& s, bool v) { s.setDebugMode(v); }));
    advanced->addDivider();
    QList<DropdownSelector::Entry> levels;
    for (const char* level : {"DEBUG", "INFO", "WARNING", "ERROR"})
        levels.append({QString::fromLatin1(level), QString()});
    m_logLevel =
        new DropdownSelector(levels, with([](SettingsNotifier& s, const QString& v) { s.setLogLevel(v); }));
    advanced->addRow(new SettingsRow(l10n.settings_advanced_logLevel(), l10n.settings_advanced_logLevelDesc(),
                                     m_logLevel, false));

    // Legal.
    auto* legal = section(new SettingsSection(l10n.settings_legal(), QVIconId::article, this));
    auto open = [this](QUrl url) {
        return [this, url] {
            if (m_params.openUrl && url.isValid())
                m_params.openUrl(url);
        };
    };
    auto* terms = new QVIconButton(QVIconId::link, open(m_params.termsUrl), l10n.settings_legal_terms());
    terms->setObjectName(QStringLiteral("termsButton"));
    legal->addRow(new SettingsRow(l10n.settings_legal_terms(), l10n.settings_legal_termsDesc(), terms, true));
    auto* privacyPolicy =
        new QVIconButton(QVIconId::link, open(m_params.privacyUrl), l10n.settings_legal_privacy());
    privacyPolicy->setObjectName(QStringLiteral("privacyButton"));
    legal->addRow(new SettingsRow(l10n.settings_legal_privacy(), l10n.settings_legal_privacyDesc(),
                                  privacyPolicy, true));

    // Account Management, shown while signed in.
    auto* management = new SettingsSection(l10n.settings_accountManagement(), QVIconId::manageAccounts, this);
    DeleteAccountRow::Callbacks deletion{m_params.onDeleteAccount, m_params.confirmDeletion,
                                         m_params.askDeletionPassword};
    m_deleteRow = new DeleteAccountRow(std::move(deletion), m_params.account.email, this);
    management->addRow(m_deleteRow);
    m_accountManagement = management;
    column->addWidget(management);
    column->addStretch();

    m_scroll = qvScrollArea(new CentredColumn(content), m_page);
    pageColumn->addWidget(m_scroll, 1);
    layout()->addWidget(m_page);

    setAccount(m_params.account);
    apply();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

void SettingsScreen::setAccount(const AccountView& account)
{
    m_params.account = account;
    m_accountSection->setAccount(account);
    m_syncSection->setAccount(account);
    m_deleteRow->setEmail(account.email);
    m_accountManagement->setVisible(account.isLoggedIn);
}

QStringList SettingsScreen::sectionTitles() const
{
    QStringList titles;
    for (const SettingsSection* s : m_sections)
        titles << s->title();
    if (m_accountManagement && !m_accountManagement->isHidden())
        titles << static_cast<SettingsSection*>(m_accountManagement)->title();
    return titles;
}

void SettingsScreen::apply()
{
    if (!m_params.settings)
        return;
    const SettingsModel& s = m_params.settings->state();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_theme->setValue(s.themeMode);
    m_language->setValue(s.locale);
    m_maxConcurrent->setValue(s.maxConcurrentTransfers);
    m_maxRetries->setValue(s.maxRetryAttempts);
    m_clearHistory->setValue(s.clearHistoryAfterDays);
    const bool unset = !s.defaultDownloadPath || s.defaultDownloadPath->isEmpty();
    m_downloadPath->setText(unset ? l10n.common_notSet() : *s.defaultDownloadPath);
    const std::pair<const char*, bool> toggles[] = {
        {"showHiddenFiles", s.showHiddenFiles},
        {"confirmDelete", s.confirmDelete},
        {"confirmOverwrite", s.confirmOverwrite},
        {"autoRetryFailedTransfers", s.autoRetryFailedTransfers},
        {"askDownloadLocation", s.askDownloadLocation},
        {"showTransferNotifications", s.showTransferNotifications},
        {"rememberWindowPosition", s.rememberWindowPosition},
        {"checkForUpdates", s.checkForUpdates},
        {"debugMode", s.debugMode},
    };
    for (const auto& [name, value] : toggles) {
        if (SettingsToggle* t = m_toggles.value(QString::fromLatin1(name)))
            t->setValue(value);
    }
    if (m_channel)
        m_channel->setValue(s.updateChannel);
    m_logLevel->setValue(s.logLevel);
    m_syncSection->setSettings(s.autoSyncOnStartup, s.syncIntervalMinutes);
}

QCoro::Task<void> SettingsScreen::pickDefaultFolder()
{
    if (!m_params.pickFolder || !m_params.settings)
        co_return;
    QPointer<SettingsScreen> self(this);
    std::shared_ptr<SettingsNotifier> settings = m_params.settings;
    auto pick = m_params.pickFolder;
    auto remember = m_params.rememberFolder;
    std::optional<QString> start = settings->state().defaultDownloadPath;
    if (start && start->isEmpty())
        start.reset();
    QString title = AppLocalizations::of(this).settings_downloads_pickFolderTitle();
    const std::optional<QString> chosen = co_await pick(std::move(title), std::move(start));
    if (!chosen)
        co_return;
    const QString path = *chosen;
    std::optional<QString> stored = path;
    co_await settings->setDefaultDownloadPath(std::move(stored));
    // The folder is remembered even when the page has gone meanwhile.
    if (remember)
        remember(path);
}

} // namespace quorvanth
