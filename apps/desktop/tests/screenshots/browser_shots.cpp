// The desktop browser screen with realistic data: list and grid, the folder
// tree open, the context menu, a search, the error and welcome states, the
// transfers panel collapsed, the New Folder dialog refusing a name, and the
// French and Japanese toolbar and context menu in a 900-pixel window.

#include "screenshot_registry.h"
#include "shot_files.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/transfers/widgets/transfers_panel.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_text_field.h"

#include <QCoro/QCoroTask>

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Returned by value, so a shot may change its copy freely. Other shots rely on parts of it:
// "hero-banner.png" and "backup-2026-12-01.tar.gz" are looked up by name, and the first server is
// the connected one that the error and welcome shots switch off. Rename or reorder these together
// with their users.
FileBrowserScreen::Params fixture()
{
    using T = QVFileType;
    FileBrowserScreen::Params p;
    // A folder holds its children by value, so the tree is built from the inside out: assets goes
    // into public, and public into the server's tree. A change made to assets after that would not
    // reach the tree.
    FolderTreeItem assets{"assets", "/var/www/app/public/assets", {}, false, false};
    FolderTreeItem publicDir{"public",
                             "/var/www/app/public",
                             {assets, {"uploads", "/var/www/app/public/uploads", {}, false, false}},
                             false,
                             true};
    QList<FolderTreeItem> tree{
        {"config", "/var/www/app/config", {}, false, false},
        {"logs", "/var/www/app/logs", {}, true, true},
        publicDir,
        {"src", "/var/www/app/src", {}, false, false},
    };
    // The first server's id must match serverId below. It is also the one entry that is connected
    // and has a folder tree.
    p.servers = {
        {"1", "Production web", "sftp", true, true, tree},
        {"2", "Staging", "sftp", false, false, {}},
        {"3", "Backups (NAS)", "ftps", false, false, {}},
        {"4", "Legacy intranet", "ftp", false, false, {}},
    };
    p.serverId = "1";
    p.currentPath = "/var/www/app/public";
    p.files = {
        entry("assets", T::folder, std::nullopt, 30),
        entry("uploads", T::folder, std::nullopt, 2),
        entry(".htaccess", T::file, 612, 400),
        entry("backup-2026-12-01.tar.gz", T::archive, 48'213'002, 360),
        entry("favicon.ico", T::image, 15'086, 2000),
        entry("hero-banner.png", T::image, 1'482'113, 50),
        entry("index.php", T::code, 4'211, 5),
        entry("intro-video.mp4", T::media, 92'311'000, 700),
        entry("manifest.json", T::code, 874, 120),
        entry("privacy-policy.pdf", T::document, 211'004, 900),
        entry("README.md", T::code, 3'020, 26),
        entry("robots.txt", T::document, 68, 3000),
        entry("styles.css", T::code, 18'422, 12),
    };
    auto none = [](const QString&) {};
    p.onServerSelected = none;
    p.onServerEdit = none;
    p.onServerDelete = none;
    p.onServerDisconnect = none;
    p.onAddServer = [] {};
    p.onOpenSettings = [] {};
    p.onNavigate = none;
    p.onUpload = [] {};
    p.onRefresh = [] {};
    p.onNewFolder = [] {};
    p.onNewFile = [] {};
    p.onOpenSSHConsole = [] {};
    p.onOpenNodeJs = [] {};
    p.isNodeJsSupported = true;
    p.isSSHConsoleSupported = true;
    p.canExtractArchives = true;
    return p;
}

FileBrowserScreen* browserScreen(FileBrowserScreen::Params p)
{
    // Turned off before the screen is built, so its views start in their final state. The switch
    // is shared by the process and is not turned back on here.
    QVMotion::setAnimationsEnabled(false);
    return new FileBrowserScreen(std::move(p));
}

// The screen with its context menu drawn where a right click on a row would
// open it (a menu is its own window, so it is painted in).
class WithMenu : public QWidget
{
public:
    // Takes the browser into its layout, which makes it a child of this widget, and asks it for
    // the menu of the entry with the given name. If no entry matches, there is no menu and the
    // browser is shown alone. The loop does not stop at a match, so names must be unique: a second
    // match would replace the pointer to the first menu.
    explicit WithMenu(FileBrowserScreen* browser, const QString& name)
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(browser);
        for (const QVFileItemData& f : browser->params().files) {
            if (f.name == name)
                m_menu = browser->createContextMenu(f);
        }
        // The label is left out of the layout so that it can be moved freely over the browser.
        m_image = new QLabel(this);
    }
    // This body runs before the base class deletes the child widgets. If the menu has a parent
    // inside the browser, it is taken off that parent's list here and is not freed twice.
    ~WithMenu() override { delete m_menu; }

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        if (!m_menu)
            return;
        // The menu was never popped up, so it has no fitting size until this call. The picture of
        // it is taken first, and then the label grows to the size of that picture.
        m_menu->adjustSize();
        m_image->setPixmap(m_menu->grab());
        m_image->adjustSize();
        // A fixed point in this widget, not worked out from the row. If the rows move, the menu no
        // longer sits beside its file.
        m_image->move(520, 330);
        m_image->raise();
    }

private:
    QMenu* m_menu = nullptr;
    QLabel* m_image;
};

QV_SCREENSHOT("browser_list", [](const ShotContext&) { return browserScreen(fixture()); });

QV_SCREENSHOT("browser_grid", [](const ShotContext&) {
    auto* s = browserScreen(fixture());
    // The browser_list shot takes the screen as it is built, so a single toggle from there gives
    // the other view.
    s->toggleViewMode();
    s->toggleSelected("hero-banner.png");
    return s;
});

QV_SCREENSHOT("browser_context_menu", [](const ShotContext&) -> QWidget* {
    auto* s = browserScreen(fixture());
    // Selects the same file that the menu belongs to. The two names must agree, or the picture
    // shows a menu for a row that is not highlighted.
    s->toggleSelected("backup-2026-12-01.tar.gz");
    return new WithMenu(s, "backup-2026-12-01.tar.gz");
});

QV_SCREENSHOT("browser_search", [](const ShotContext&) {
    auto* s = browserScreen(fixture());
    s->search()->setActive(true);
    s->search()->setQuery("re");
    return s;
});

QV_SCREENSHOT("browser_connection_error", [](const ShotContext&) {
    FileBrowserScreen::Params p = fixture();
    p.files.clear();
    p.currentPath = "/";
    // The fixture's first server is connected with an open tree, which would contradict a refused
    // connection, so both are reset. Indexing with 0 needs the fixture to keep at least one
    // server.
    p.servers[0].isConnected = false;
    p.servers[0].folderTree.clear();
    p.connectionError = "Connection refused (web01.example.com:22)";
    p.onRetry = [] {};
    return browserScreen(p);
});

QV_SCREENSHOT("browser_welcome", [](const ShotContext&) {
    FileBrowserScreen::Params p = fixture();
    p.files.clear();
    p.currentPath = "/";
    p.servers[0].isConnected = false;
    p.servers[0].folderTree.clear();
    // Differs from the error shot in this flag: there is no error text and no retry handler, just
    // a server that is not connected.
    p.notConnected = true;
    return browserScreen(p);
});

// The screen with a transfers panel mounted as the browser mounts it.
TransfersPanel* mountTransfers(FileBrowserScreen* s)
{
    // The panel's callback can outlive the screen, so it holds a guarded pointer and does nothing
    // once the screen is gone.
    QPointer<FileBrowserScreen> view(s);
    TransfersPanel::Callbacks callbacks;
    callbacks.onToggleExpand = [view] {
        if (view)
            view->toggleTransfersPanel();
    };
    auto* panel = new TransfersPanel(callbacks);
    // The screen hands the panel back as a plain QWidget along with its rows and open state. The
    // cast is sound because the widget registered here is the TransfersPanel made just above.
    s->setTransfersPanel(panel, [](QWidget* widget, const QList<TransferItemData>& rows, bool expanded) {
        auto* transfers = static_cast<TransfersPanel*>(widget);
        transfers->setTransfers(rows);
        transfers->setExpanded(expanded);
    });
    // The state starts from the whole fixture, because it replaces what the screen shows and one
    // holding just the transfers would lose the files and servers. It is set after the panel is
    // mounted, so the updater is already in place. The upload is about 40 percent done, 600'000 of
    // 1'482'113, and the download is complete.
    FileBrowserScreen::State state = fixture();
    state.transfers = {
        TransferItemData{"t1", "hero-banner.png", TransferDirection::upload, TransferItemStatus::active,
                         1'482'113, 600'000, 0, std::nullopt},
        TransferItemData{"t2", "backup-2026-12-01.tar.gz", TransferDirection::download,
                         TransferItemStatus::completed, 48'213'002, 48'213'002, 0, std::nullopt},
    };
    s->setState(state);
    return panel;
}

QV_SCREENSHOT("browser_transfers_collapsed", [](const ShotContext&) {
    auto* s = browserScreen(fixture());
    mountTransfers(s);
    // Comes after mounting, so the panel is already there when its open state flips.
    s->toggleTransfersPanel();
    return s;
});

// The screen under the New Folder dialog after Create with a name it refuses.
class WithNewFolderError : public QWidget
{
public:
    WithNewFolderError()
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(::browserScreen(fixture()));
        // Created after the browser, so the dialog has a host to open in once the window is shown.
        new OverlayHost(this);
    }

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        // A widget gets a show event each time it is shown again. The kept task doubles as a
        // marker, so the dialog is opened once.
        if (m_asked.has_value())
            return;
        const AppLocalizations& l10n = AppLocalizations::of(this);
        QVInputDialog::Options o;
        o.title = l10n.folder_newFolder();
        o.label = l10n.folder_folderName();
        o.hint = l10n.folder_folderNameHint();
        o.confirmLabel = l10n.common_create();
        // The slash makes this a name the validator refuses, which is what brings up the message
        // in the picture.
        o.initialValue = QStringLiteral("reports/2026");
        o.validator = newNameValidator(l10n.folder_nameRequired(), l10n.folder_nameInvalidChars());
        // A refused name leaves the dialog open and the question unanswered, so the task is kept
        // in a member and not dropped at the end of this function.
        m_asked = QVInputDialog::show(this, o);
        if (auto* field = findChild<QVTextField*>()) {
            // Return in the field stands for pressing Create. sendEvent delivers it before
            // returning, so the event can live on the stack, and it goes straight to the line edit
            // without needing focus.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(field->lineEdit(), &enter);
        }
    }

private:
    std::optional<QCoro::Task<std::optional<QString>>> m_asked;
};

QV_SCREENSHOT("browser_new_folder_error", [](const ShotContext&) { return new WithNewFolderError; });

// The screen in `catalogue`'s language in a 900-pixel window (the narrow
// toolbar) with the search open and a context menu; English is back once it
// is gone.
QWidget* narrowIn(const AppLocalizations& catalogue, const ShotContext& c)
{
    // The language is switched before the browser and its menu are built, since both take their
    // texts while being made. The holder's destroyed signal switches it back, so one of these
    // holders should be alive at a time.
    AppLocalizations::setCurrent(catalogue);
    auto* holder = new QWidget;
    QObject::connect(holder, &QObject::destroyed, [] { AppLocalizations::setCurrent(appLocalizationsEn()); });
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    auto* s = browserScreen(fixture());
    s->search()->setActive(true);
    auto* framed = new WithMenu(s, QStringLiteral("hero-banner.png"));
    // Caps the width at 900 but does not exceed a smaller window: 1280 gives 900 and 800 gives
    // 800. The stretch added below takes what is left, 380 pixels in the first case.
    framed->setFixedWidth(std::min(900, c.size.width()));
    l->addWidget(framed);
    l->addStretch(1);
    return holder;
}

QV_SCREENSHOT("browser_fr_900", [](const ShotContext& c) { return narrowIn(appLocalizationsFr(), c); });
QV_SCREENSHOT("browser_ja_900", [](const ShotContext& c) { return narrowIn(appLocalizationsJa(), c); });

} // namespace
