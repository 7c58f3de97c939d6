/*
 * Builds the settings page and keeps its controls in step with the settings model. Data runs in a
 * circle: a control calls a writer made by writerOf, the notifier changes its state and emits
 * changed, and apply() copies the whole model back into the controls. The account values travel
 * separately through setAccount(). build() creates the widgets with their texts already
 * translated, so a language change throws the page away and builds a new one, then fills it from
 * the notifier and from the account kept in m_params.
 */
#include "features/settings/views/settings_screen.h"

#include "shared/widgets/language_follower.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/settings/models/settings_fields.h"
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

// The page's content is centred and at most this wide.
constexpr int kMaxContentWidth = 700;

// Centres the content by stretch factors. The content has factor 100 and the two side stretches
// have 0, so it takes the width first and the sides share what is left over its maximum. In a
// width of 1000, the margins leave 968, the content gets 700 and each side 134.
class CentredColumn : public QWidget
{
public:
    // The content must not have been given to another layout; adding it to this row makes the
    // column its parent.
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

// Writes `setting` on the notifier while it exists.
template <typename T>
std::function<void(T)> writerOf(std::weak_ptr<SettingsNotifier> weak, const Setting<T>& setting)
{
    // The setting is captured by reference, so it has to outlive the returned function; callers
    // pass the objects of the settings namespace, not temporaries. The weak pointer means that a
    // control never extends the notifier's life, and a write after the notifier has gone is
    // dropped.
    return [weak = std::move(weak), &setting](T value) {
        if (auto s = weak.lock())
            s->set(setting, std::move(value));
    };
}

} // namespace

// The root layout has to exist before build(), which adds the page through layout(). The change
// signal is connected after it, because apply() uses most of the control pointers without a check.
// Both the signal and the writers tolerate missing settings: the page is then built but neither
// filled nor saved.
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

// The key becomes the object name, and the address of the setting is stored beside the switch.
// apply() later reads the model through that address, so a switch added here needs no line of its
// own there.
SettingsToggle* SettingsScreen::addToggle(SettingsSection* section, const Setting<bool>& setting)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* toggle = new SettingsToggle((l10n.*setting.title)(), (l10n.*setting.description)(),
                                      writerOf(std::weak_ptr<SettingsNotifier>(m_params.settings), setting));
    toggle->setObjectName(QLatin1String(setting.key));
    m_toggles.append({&setting, toggle});
    section->addRow(toggle);
    return toggle;
}

// Settings are compared by address, not by key, so a copy of a setting finds nothing. The startup
// sync switch is not found either, since SyncSection builds it itself and it never enters
// m_toggles.
SettingsToggle* SettingsScreen::toggle(const Setting<bool>& setting) const
{
    for (const auto& [shown, toggle] : m_toggles) {
        if (shown == &setting)
            return toggle;
    }
    return nullptr;
}

// Can run many times. Each run replaces the whole page, so a pointer to a control obtained from an
// accessor is invalid after the next language change and must be fetched again.
void SettingsScreen::build()
{
    // Read before the deletion below, which also destroys the scroll area inside the page. On the
    // first build there is no scroll area and the position is 0.
    int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // Deleting the page deletes its child widgets, so every raw pointer into it is stale from here
    // until it is assigned again. m_page itself is a QPointer and becomes null.
    delete m_page;
    m_sections.clear();
    m_toggles.clear();
    // The Updates section may be left out, and then nothing below assigns m_checkNow,
    // m_currentVersion and m_channel. They have to be null in that case, as apply() tests
    // m_channel to learn whether the selector exists.
    m_checkNow = nullptr;
    m_currentVersion = nullptr;
    m_channel = nullptr;
    m_deleteRow = nullptr;
    m_accountManagement = nullptr;

    const AppLocalizations& l10n = AppLocalizations::of(this);
    std::weak_ptr<SettingsNotifier> weak = m_params.settings;
    // Generic, so that one helper gives each selector a writer of its setting's own value type: an
    // int for a number, for instance.
    auto write = [weak](const auto& setting) { return writerOf(weak, setting); };
    // The row of `setting`: its title and description beside `control`.
    auto row = [&l10n](const auto& setting, QWidget* control) {
        return new SettingsRow((l10n.*setting.title)(), (l10n.*setting.description)(), control, false);
    };

    m_page = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(m_page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);

    // The bar goes into the page's column and not into the scrolled content, so the back and reset
    // buttons stay in place while the settings scroll.
    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    auto* back = new QVIconButton(QVIconId::arrowBack, m_params.onBack, l10n.common_back());
    back->setObjectName(QStringLiteral("backButton"));
    barRow->addWidget(back);
    barRow->addWidget(new QVText(l10n.settings_title(), QVTypography::titleLarge(),
                                 colorRole(&QVColorsExtension::textPrimaryColor)),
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
    // Adds a section to the column and to m_sections together, which keeps sectionTitles() in page
    // order. Sections that are there for the whole life of the page belong here.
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
    m_theme = new ThemeModeSelector(write(settings::themeMode));
    appearance->addRow(row(settings::themeMode, m_theme));
    appearance->addDivider();
    m_language = new LanguageSelector(l10n.settings_theme_system(), write(settings::locale));
    appearance->addRow(row(settings::locale, m_language));

    // File Browser.
    auto* browser = section(new SettingsSection(l10n.settings_fileBrowser(), QVIconId::folder, this));
    addToggle(browser, settings::showHiddenFiles);
    browser->addDivider();
    addToggle(browser, settings::confirmDelete);
    browser->addDivider();
    addToggle(browser, settings::confirmOverwrite);

    // Transfers.
    auto* transfers = section(new SettingsSection(l10n.settings_transfers(), QVIconId::swapVert, this));
    // The range is dereferenced unchecked, so a setting shown in a NumberSelector must define one.
    m_maxConcurrent =
        new NumberSelector(*settings::maxConcurrentTransfers.range, write(settings::maxConcurrentTransfers));
    transfers->addRow(row(settings::maxConcurrentTransfers, m_maxConcurrent));
    transfers->addDivider();
    addToggle(transfers, settings::autoRetryFailedTransfers);
    transfers->addDivider();
    m_maxRetries = new NumberSelector(*settings::maxRetryAttempts.range, write(settings::maxRetryAttempts));
    transfers->addRow(row(settings::maxRetryAttempts, m_maxRetries));

    // Downloads.
    auto* downloads = section(new SettingsSection(l10n.settings_downloads(), QVIconId::download, this));
    auto* folder = new QWidget;
    auto* folderRow = new QHBoxLayout(folder);
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(4);
    // Starts empty; apply() writes the path, or the "not set" text, at the end of the build.
    m_downloadPath =
        new QVText(QString(), QVTypography::monoSmall(), colorRole(&QVColorsExtension::textSecondaryColor));
    m_downloadPath->setObjectName(QStringLiteral("downloadPath"));
    m_downloadPath->setElide(true);
    // An eliding text asks for no width of its own; the path needs room.
    m_downloadPath->setMinimumWidth(200);
    // A longer path is elided instead of pushing the title and description aside.
    m_downloadPath->setMaximumWidth(280);
    folderRow->addWidget(m_downloadPath, 1);
    auto* pick = new QVIconButton(
        QVIconId::folderOpen, [this] { pickDefaultFolder(); }, l10n.settings_downloads_pickFolderTitle(),
        QVButtonSize::small);
    pick->setObjectName(QStringLiteral("pickFolderButton"));
    folderRow->addWidget(pick);
    downloads->addRow(row(settings::defaultDownloadPath, folder));
    downloads->addDivider();
    addToggle(downloads, settings::askDownloadLocation);

    // Notifications and Window.
    auto* notifications = section(new SettingsSection(l10n.settings_notifications(), QVIconId::info, this));
    addToggle(notifications, settings::showTransferNotifications);
    auto* window = section(new SettingsSection(l10n.settings_window(), QVIconId::windowMaximize, this));
    addToggle(window, settings::rememberWindowPosition);

    // Sync.
    SyncSection::Callbacks sync;
    sync.syncNow = m_params.syncNow;
    sync.setAutoSyncOnStartup = write(settings::autoSyncOnStartup);
    sync.setSyncIntervalMinutes = write(settings::syncIntervalMinutes);
    sync.nowMicros = m_params.nowMicros;
    m_syncSection = new SyncSection(std::move(sync), this);
    section(m_syncSection);

    // Privacy.
    auto* privacy = section(new SettingsSection(l10n.settings_privacy(), QVIconId::shieldOutlined, this));
    m_clearHistory =
        new NumberSelector(*settings::clearHistoryAfterDays.range, write(settings::clearHistoryAfterDays));
    privacy->addRow(row(settings::clearHistoryAfterDays, m_clearHistory));
    m_manageTrusted = new QVButton(l10n.settings_manage(), QVButtonVariant::secondary, QVButtonSize::small,
                                   m_params.onOpenTrustedServers);
    m_manageTrusted->setObjectName(QStringLiteral("manageTrustedButton"));
    privacy->addRow(
        new SettingsRow(l10n.trust_settingsTitle(), l10n.trust_settingsSubtitle(), m_manageTrusted, false));

    // Updates, only where the app updates itself.
    if (m_params.hasInAppUpdater) {
        auto* updates = section(new SettingsSection(l10n.settings_updates(), QVIconId::systemUpdate, this));
        addToggle(updates, settings::checkForUpdates);
        updates->addDivider();
        // The choice texts are taken from the current language now, which is one more reason for a
        // rebuild when it changes.
        m_channel = new DropdownSelector(DropdownSelector::entriesOf(settings::updateChannel.choices, l10n),
                                         write(settings::updateChannel));
        updates->addRow(row(settings::updateChannel, m_channel));
        updates->addDivider();
        m_checkNow = new QVButton(l10n.settings_updates_checkNow(), QVButtonVariant::secondary,
                                  QVButtonSize::small, m_params.onCheckForUpdates);
        m_checkNow->setObjectName(QStringLiteral("checkNowButton"));
        auto* checkRow =
            new SettingsRow(l10n.settings_updates_checkAuto(),
                            l10n.settings_updates_currentVersion(m_params.appVersion), m_checkNow, false);
        checkRow->setFullWidthBelow(true);
        // The version is part of the row's description, so this points at a text that the row owns
        // rather than at a separate widget.
        m_currentVersion = checkRow->descriptionText();
        updates->addRow(checkRow);
    }

    // Advanced.
    auto* advanced = section(new SettingsSection(l10n.settings_advanced(), QVIconId::codeTags, this));
    addToggle(advanced, settings::debugMode);
    advanced->addDivider();
    m_logLevel = new DropdownSelector(DropdownSelector::entriesOf(settings::logLevel.choices, l10n),
                                      write(settings::logLevel));
    advanced->addRow(row(settings::logLevel, m_logLevel));

    // Legal.
    auto* legal = section(new SettingsSection(l10n.settings_legal(), QVIconId::article, this));
    // Returns the handler for one link and copies the address into it. An empty QUrl is not valid,
    // so a button whose address was not supplied does nothing when pressed.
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
    // Filled by position, so the order must match the fields of DeleteAccountRow::Callbacks. The
    // two dialog functions may be empty: the row then puts its own in their place.
    DeleteAccountRow::Callbacks deletion{m_params.onDeleteAccount, m_params.confirmDeletion,
                                         m_params.askDeletionPassword};
    m_deleteRow = new DeleteAccountRow(std::move(deletion), m_params.account.email, this);
    management->addRow(m_deleteRow);
    m_accountManagement = management;
    // Added without the section helper because it comes and goes with the sign-in state;
    // sectionTitles() looks at it separately.
    column->addWidget(management);
    column->addStretch();

    m_scroll = qvScrollArea(new CentredColumn(content), m_page);
    pageColumn->addWidget(m_scroll, 1);
    layout()->addWidget(m_page);

    // The controls have no values of their own yet. Both calls need all sections to exist, so they
    // come after the last one is built.
    setAccount(m_params.account);
    apply();
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// The account is stored as well as shown, because a later build() starts from m_params; without
// that a language change would bring back the account the page was opened with.
void SettingsScreen::setAccount(const AccountView& account)
{
    m_params.account = account;
    m_accountSection->setAccount(account);
    m_syncSection->setAccount(account);
    m_deleteRow->setEmail(account.email);
    m_accountManagement->setVisible(account.isLoggedIn);
}

// With the updater there are 12 fixed sections and without it 11; account management adds one more
// while signed in. So a signed-out page without the updater gives 11 titles.
QStringList SettingsScreen::sectionTitles() const
{
    QStringList titles;
    for (const SettingsSection* s : m_sections)
        titles << s->title();
    // isHidden() tells whether the section was hidden explicitly. isVisible() would also be false
    // while the page itself has not been shown, and the title would then be missing for a
    // signed-in user.
    if (m_accountManagement && !m_accountManagement->isHidden())
        titles << static_cast<SettingsSection*>(m_accountManagement)->title();
    return titles;
}

// Copies the complete model on each change instead of working out which setting differs, so
// resetting everything and writing one value take the same path.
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
    // No path and an empty path mean the same to the user, and both show the "not set" text.
    const bool unset = !s.defaultDownloadPath || s.defaultDownloadPath->isEmpty();
    m_downloadPath->setText(unset ? l10n.common_notSet() : *s.defaultDownloadPath);
    for (const auto& [setting, toggle] : m_toggles)
        toggle->setValue(s.*setting->field);
    // Null when the page has no Updates section.
    if (m_channel)
        m_channel->setValue(s.updateChannel);
    m_logLevel->setValue(s.logLevel);
    m_syncSection->setSettings(s.autoSyncOnStartup, s.syncIntervalMinutes);
}

// Everything needed after the picker is copied into locals first, since the page can be deleted
// while the picker is open. Code after the co_await must keep to those locals and not touch a
// member.
QCoro::Task<void> SettingsScreen::pickDefaultFolder()
{
    if (!m_params.pickFolder || !m_params.settings)
        co_return;
    QPointer<SettingsScreen> self(this);
    std::shared_ptr<SettingsNotifier> notifier = m_params.settings;
    // The copy keeps the function object alive during the wait. If it is a coroutine lambda, its
    // captures live in that object.
    auto pick = m_params.pickFolder;
    auto remember = m_params.rememberFolder;
    std::optional<QString> start = notifier->state().defaultDownloadPath;
    // An empty stored path is passed on as no start folder.
    if (start && start->isEmpty())
        start.reset();
    QString title = AppLocalizations::of(this).settings_downloads_pickFolderTitle();
    const std::optional<QString> chosen = co_await pick(std::move(title), std::move(start));
    // Cancelling leaves the stored folder as it was.
    if (!chosen)
        co_return;
    const QString path = *chosen;
    // The label is not updated here: the write makes the notifier emit changed, and apply() shows
    // the new path if the page is still there.
    notifier->set(settings::defaultDownloadPath, path);
    // The folder is remembered even when the page has gone meanwhile.
    if (remember)
        remember(path);
}

} // namespace quorvanth
