// The compact browser at a phone's size, in English and Japanese: the rows,
// multi-select, the search, the action sheet, a snack bar over the upload
// button, and the error and welcome states.

#include "screenshot_registry.h"
#include "shot_files.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <QTimer>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

const std::vector<QSize> kPhone{QSize(390, 844)};

// Returns a fresh copy for each shot, so the error and welcome shots can clear lists and change
// fields without touching the others. The order of the files matters, because shots pick rows by
// index: 3 is the backup archive, 4 is hero-banner.png and 5 is index.php. An entry put in above
// these moves the picks.
FileBrowserScreen::Params compactFixture()
{
    using T = QVFileType;
    FileBrowserScreen::Params p;
    p.servers = {{"1", "Production web", "sftp", true, true, {}}};
    p.serverId = "1";
    p.currentPath = "/var/www/app/public";
    p.files = {
        entry("assets", T::folder, std::nullopt, 30),
        entry("uploads", T::folder, std::nullopt, 2),
        entry(".htaccess", T::file, 612, 400),
        entry("backup-2026-12-01.tar.gz", T::archive, 48'213'002, 360),
        entry("hero-banner.png", T::image, 1'482'113, 50),
        entry("index.php", T::code, 4'211, 5),
        entry("intro-video.mp4", T::media, 92'311'000, 700),
        entry("privacy-policy.pdf", T::document, 211'004, 900),
        entry("README.md", T::code, 3'020, 26),
        entry("robots.txt", T::document, 68, 3000),
    };
    // One item with nothing but its status set is copied three times, so the transfers stand for
    // three running jobs and carry no names or sizes.
    TransferItemData running;
    running.status = TransferItemStatus::active;
    p.transfers = {running, running, running};
    // These handlers do nothing when called, but they leave the callback fields set instead of at
    // their default.
    auto none = [](const QString&) {};
    auto noEntry = [](const QVFileItemData&) {};
    p.onServerEdit = none;
    p.onServerDisconnect = none;
    p.onOpenSettings = [] {};
    p.onNavigate = none;
    p.onUpload = [] {};
    p.onRefresh = [] {};
    p.onNewFolder = [] {};
    p.onNewFile = [] {};
    p.onFileDownload = noEntry;
    p.onFileDelete = noEntry;
    p.onFilesDownload = [](const QList<QVFileItemData>&) {};
    p.canExtractArchives = true;
    return p;
}

// The browser in `catalogue`'s language inside a window with an overlay
// host; `then` runs once it is shown. English is back once it is gone.
QWidget* compactIn(const AppLocalizations& catalogue, const ShotContext& c, FileBrowserScreen::Params p,
                   std::function<void(FileBrowserScreen*)> then = {})
{
    // Switched off before the screen is built, so a picture does not catch a half-finished
    // animation. Nothing here switches it back on.
    QVMotion::setAnimationsEnabled(false);
    // Set before the screen is made, so the texts it reads while being built are already in this
    // language.
    AppLocalizations::setCurrent(catalogue);
    auto* holder = new QWidget;
    // The current catalogue is shared by the process, so it is put back when the holder dies. Keep
    // one such holder alive at a time: deleting a first one would turn a second one's later
    // lookups to English.
    QObject::connect(holder, &QObject::destroyed, [] { AppLocalizations::setCurrent(appLocalizationsEn()); });
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new FileBrowserScreen(std::move(p), holder);
    layout->addWidget(screen);
    holder->resize(c.size);
    new OverlayHost(holder);
    // The snack bar host gets a bare pointer, so the timer source is static and outlives each
    // holder built here.
    static SystemTimerSource timers;
    new SnackBarHost(holder, &timers);
    // The zero timer fires when control returns to the event loop, after this function has handed
    // the holder back. With the screen as its context, the call is dropped if the screen is
    // deleted first.
    if (then)
        QTimer::singleShot(0, screen, [screen, then] { then(screen); });
    return holder;
}

const AppLocalizations& english()
{
    return appLocalizationsEn();
}
const AppLocalizations& japanese()
{
    return appLocalizationsJa();
}

// Adds the same seven shots for one language, with the language at the end of the name, as in
// "browser_compact_rows_en". The catalogue is passed as a function and called when a shot is
// built, because registration runs during static initialization, before main.
void registerShots(const char* language, const AppLocalizations& (*catalogue)())
{
    const QString suffix = QLatin1String("_") + QLatin1String(language);
    // Shared by both calls, this ends up holding 14 registrars, seven for each language, and keeps
    // them until the program exits. Holding them by pointer means their addresses stay the same
    // while the vector grows.
    static std::vector<std::unique_ptr<Registrar>> kept;
    auto add = [&](const char* name, std::function<QWidget*(const ShotContext&)> build) {
        kept.push_back(std::make_unique<Registrar>(QLatin1String(name) + suffix, kPhone, std::move(build)));
    };
    add("browser_compact_rows",
        [catalogue](const ShotContext& c) { return compactIn(catalogue(), c, compactFixture()); });
    add("browser_compact_multiselect", [catalogue](const ShotContext& c) {
        return compactIn(catalogue(), c, compactFixture(), [](FileBrowserScreen* s) {
            // The compact screen can be missing, and then the shot shows the browser without a
            // selection.
            FileBrowserCompactScreen* compact = s->compactScreen();
            if (!compact)
                return;
            // The copied list keeps the two entries valid while the selection changes. The first
            // call starts the mode with hero-banner.png and the second adds index.php, so two rows
            // are picked.
            const QList<QVFileItemData> files = s->params().files;
            compact->enterMultiSelect(files[4]);
            compact->toggleSelection(files[5]);
        });
    });
    add("browser_compact_search", [catalogue](const ShotContext& c) {
        return compactIn(catalogue(), c, compactFixture(), [](FileBrowserScreen* s) {
            s->search()->setActive(true);
            s->search()->setQuery("re");
        });
    });
    add("browser_compact_action_sheet", [catalogue](const ShotContext& c) {
        return compactIn(catalogue(), c, compactFixture(), [](FileBrowserScreen* s) {
            if (FileBrowserCompactScreen* compact = s->compactScreen())
                compact->showFileActionSheet(s->params().files[3]);
        });
    });
    // A bulk download's one bar, above the upload button.
    add("browser_compact_snack_bar", [catalogue](const ShotContext& c) {
        // The inner lambda needs its own copy of the catalogue function, as it runs later from the
        // timer. The bar gets 60 seconds so that it is still up when the picture is taken.
        return compactIn(catalogue(), c, compactFixture(), [catalogue](FileBrowserScreen* s) {
            if (SnackBarHost* bars = SnackBarHost::of(s))
                bars->showSnackBar(
                    SnackBar{catalogue().router_downloadsStarted(3), std::chrono::seconds(60)});
        });
    });
    add("browser_compact_error", [catalogue](const ShotContext& c) {
        FileBrowserScreen::Params p = compactFixture();
        p.files.clear();
        p.transfers.clear();
        p.currentPath = "/";
        p.connectionError = "Connection refused (web01.example.com:22)";
        p.onRetry = [] {};
        return compactIn(catalogue(), c, p);
    });
    add("browser_compact_welcome", [catalogue](const ShotContext& c) {
        FileBrowserScreen::Params p = compactFixture();
        p.files.clear();
        p.transfers.clear();
        p.currentPath = "/";
        p.notConnected = true;
        return compactIn(catalogue(), c, p);
    });
}

// The initializer of a namespace-scope constant is a way to run code before main. The value itself
// is not read.
const bool kRegistered = [] {
    registerShots("en", english);
    registerShots("ja", japanese);
    return true;
}();

} // namespace
