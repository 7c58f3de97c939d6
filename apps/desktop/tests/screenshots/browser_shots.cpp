// The desktop browser screen with realistic data: list and grid, the folder
// tree open, the context menu, a search, the error and welcome states.

#include "screenshot_registry.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/file_browser_screen.h"

#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

Timestamp hoursAgo(qint64 hours)
{
    return Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - hours * 3600000);
}

QVFileItemData entry(const char* name, QVFileType type, std::optional<qint64> size, qint64 hours)
{
    return QVFileItemData{QString::fromUtf8(name), type, size, hoursAgo(hours), name[0] == '.'};
}

FileBrowserScreen::Params fixture()
{
    using T = QVFileType;
    FileBrowserScreen::Params p;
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

FileBrowserScreen* screen(FileBrowserScreen::Params p)
{
    QVMotion::setAnimationsEnabled(false);
    return new FileBrowserScreen(std::move(p));
}

// The screen with its context menu drawn where a right click on a row would
// open it (a menu is its own window, so it is painted in).
class WithMenu : public QWidget
{
public:
    explicit WithMenu(FileBrowserScreen* browser, const QString& name)
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(browser);
        for (const QVFileItemData& f : browser->params().files) {
            if (f.name == name)
                m_menu = browser->createContextMenu(f);
        }
        m_image = new QLabel(this);
    }
    ~WithMenu() override { delete m_menu; }

protected:
    void showEvent(QShowEvent* e) override
    {
        QWidget::showEvent(e);
        if (!m_menu)
            return;
        m_menu->adjustSize();
        m_image->setPixmap(m_menu->grab());
        m_image->adjustSize();
        m_image->move(520, 330);
        m_image->raise();
    }

private:
    QMenu* m_menu = nullptr;
    QLabel* m_image;
};

QV_SCREENSHOT("browser_list", [](const ShotContext&) { return screen(fixture()); });

QV_SCREENSHOT("browser_grid", [](const ShotContext&) {
    auto* s = screen(fixture());
    s->toggleViewMode();
    s->toggleSelected("hero-banner.png");
    return s;
});

QV_SCREENSHOT("browser_context_menu", [](const ShotContext&) -> QWidget* {
    auto* s = screen(fixture());
    s->toggleSelected("backup-2026-12-01.tar.gz");
    return new WithMenu(s, "backup-2026-12-01.tar.gz");
});

QV_SCREENSHOT("browser_search", [](const ShotContext&) {
    auto* s = screen(fixture());
    s->search()->setActive(true);
    s->search()->setQuery("re");
    return s;
});

QV_SCREENSHOT("browser_connection_error", [](const ShotContext&) {
    FileBrowserScreen::Params p = fixture();
    p.files.clear();
    p.currentPath = "/";
    p.servers[0].isConnected = false;
    p.servers[0].folderTree.clear();
    p.connectionError = "Connection refused (web01.example.com:22)";
    p.onRetry = [] {};
    return screen(p);
});

QV_SCREENSHOT("browser_welcome", [](const ShotContext&) {
    FileBrowserScreen::Params p = fixture();
    p.files.clear();
    p.currentPath = "/";
    p.servers[0].isConnected = false;
    p.servers[0].folderTree.clear();
    p.notConnected = true;
    return screen(p);
});

} // namespace
