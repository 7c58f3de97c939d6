// The settings page: its sections signed in and out, the deletion dialogs,
// and the page in Japanese.

#include "screenshot_registry.h"
#include "shot_page.h"

#include "core/layout/overlay_host.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/views/settings_screen.h"
#include "l10n/app_localizations.h"

#include <QCoro/QCoroTask>

#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The store lives in statics, so it outlasts each page built on it and is shared by all of them.
// Resetting on each call keeps a download path written for one signed-in page out of the next
// shot.
std::shared_ptr<SettingsNotifier> fixtureSettings()
{
    static QTemporaryDir dir;
    static KeyValueBoxStore store(dir.path());
    // The shared pointer aliases an empty owner: it points at the box without owning it, so
    // dropping the notifier does not delete what the store handed out by reference.
    auto settings = std::make_shared<SettingsNotifier>(
        std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox("settings")), nullptr,
        [](int) {});
    settings->resetToDefaults();
    return settings;
}

// A fixed clock in microseconds. The page reads it through nowMicros and the last sync is set 12
// minutes before it, so the gap between the two is the same on each run.
constexpr qint64 kNow = 1'767'323'045'000'000;

// The page in a window with a dialog host; `scrollTo` names a section to
// bring into view (none: the top).
QWidget* settingsPage(const ShotContext& c, bool signedIn, const QString& scrollTo = {},
                      std::function<void(SettingsScreen*)> then = {})
{
    auto* window = new ShotPage;
    window->resize(c.size);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    SettingsScreen::Params p;
    p.settings = fixtureSettings();
    p.appVersion = QStringLiteral("1.0.0+1");
    p.account.isLoggedIn = signedIn;
    if (signedIn) {
        p.account.email = QStringLiteral("ann@example.com");
        p.account.lastSyncAt = Timestamp::fromMicrosecondsSinceEpoch(kNow - 12 * 60'000'000LL);
        p.account.pendingOperations = 3;
        p.settings->update([](const SettingsModel& m) {
            SettingsModel next = m;
            next.defaultDownloadPath = QStringLiteral("/home/ann/Downloads");
            return next;
        });
    }
    p.nowMicros = [] { return kNow; };
    p.onCheckForUpdates = [] {};
    p.onOpenTrustedServers = [] {};
    p.onLogout = [] {};
    p.onSignIn = [] {};
    p.onChangePassword = [] {};
    p.onSetupRecoveryKey = [] {};
    // The coroutines below wait for nothing: no folder is picked, a deletion is refused and a sync
    // reports an error.
    p.pickFolder = [](QString, std::optional<QString>) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    p.onDeleteAccount = [](QString) -> QCoro::Task<AccountDeletion> { co_return AccountDeletion::refused; };
    p.syncNow = []() -> QCoro::Task<std::optional<AppError>> {
        co_return AppError(ErrorCode::syncFailed, {}, {});
    };
    auto* screen = new SettingsScreen(std::move(p));
    layout->addWidget(screen);
    new OverlayHost(window);
    // The zero timer fires once control is back in the event loop, after the caller has received
    // the window. Section positions come from the layout, so reading them right here would be too
    // early. With screen as context, the timer is dropped if the screen dies first.
    QTimer::singleShot(0, screen, [screen, scrollTo, then] {
        if (!scrollTo.isEmpty()) {
            auto* area = screen->findChild<QScrollArea*>();
            for (auto* section : screen->findChildren<SettingsSection*>()) {
                // Sections are found by their displayed title, so scrollTo must be in the current
                // language; without a match the page stays at the top. The offset leaves 8 pixels
                // above the section: one at y 500 scrolls to 492, and one at 0 gives -8, which the
                // scroll bar clamps to its minimum.
                if (section->title() == scrollTo && area)
                    area->verticalScrollBar()->setValue(section->mapTo(area->widget(), QPoint(0, 0)).y() - 8);
            }
        }
        if (then)
            then(screen);
    });
    return window;
}

// The language is global, so it is switched before the page is built and goes back to English when
// the page is destroyed. A shot built while this page is still alive would come out in Japanese
// too.
QWidget* inJapanese(const ShotContext& c)
{
    AppLocalizations::setCurrent(appLocalizationsJa());
    QWidget* page = settingsPage(c, true);
    QObject::connect(page, &QObject::destroyed, [] { AppLocalizations::setCurrent(appLocalizationsEn()); });
    return page;
}

} // namespace

QV_SCREENSHOT("settings_signed_out", [](const ShotContext& c) { return settingsPage(c, false); });
QV_COMPACT_SCREENSHOT("settings_compact", [](const ShotContext& c) { return settingsPage(c, true); });
QV_COMPACT_SCREENSHOT("settings_compact_updates", [](const ShotContext& c) {
    return settingsPage(c, true, AppLocalizations::current()->settings_updates());
});
QV_SCREENSHOT("settings_signed_in", [](const ShotContext& c) { return settingsPage(c, true); });
// This title and the literal ones below match only while the English catalogue is current.
QV_SCREENSHOT("settings_transfers_downloads",
              [](const ShotContext& c) { return settingsPage(c, true, QStringLiteral("Downloads")); });
QV_SCREENSHOT("settings_sync_privacy",
              [](const ShotContext& c) { return settingsPage(c, true, QStringLiteral("Privacy")); });
QV_SCREENSHOT("settings_sync_signed_out",
              [](const ShotContext& c) { return settingsPage(c, false, QStringLiteral("Sync")); });
QV_SCREENSHOT("settings_updates_advanced",
              [](const ShotContext& c) { return settingsPage(c, true, QStringLiteral("Advanced")); });
QV_SCREENSHOT("settings_bottom_signed_in", [](const ShotContext& c) {
    return settingsPage(c, true, QStringLiteral("Account Management"));
});
QV_SCREENSHOT("settings_bottom_signed_out",
              [](const ShotContext& c) { return settingsPage(c, false, QStringLiteral("Legal")); });
QV_SCREENSHOT("settings_delete_confirm", [](const ShotContext& c) {
    return settingsPage(
        c, true, {}, [](SettingsScreen* s) { confirmAccountDeletion(s, QStringLiteral("ann@example.com")); });
});
QV_SCREENSHOT("settings_delete_password", [](const ShotContext& c) {
    return settingsPage(c, true, {}, [](SettingsScreen* s) {
        askAccountPassword(s, QStringLiteral("Delete Account"),
                           AppLocalizations::of(s).settings_accountManagement_deletePasswordPrompt(),
                           QStringLiteral("Delete Account"));
        // The dialog opened just above is still waiting for its answer, so it is the host's top
        // content. Pressing Return in its untouched field brings up the error text.
        if (auto* host = OverlayHost::of(s)) {
            if (QWidget* top = host->topContent()) {
                if (auto* edit = top->findChild<QLineEdit*>())
                    Q_EMIT edit->returnPressed(); // empty: "Password is required"
            }
        }
    });
});
QV_SCREENSHOT("settings_signed_in_ja", [](const ShotContext& c) { return inJapanese(c); });
