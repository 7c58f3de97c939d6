/*
 * Builds the sidebar once and afterwards only updates it. The build methods create the widgets and
 * keep pointers to them, with both server lists still empty; applySidebar() then pushes the
 * collapsed state and the parameters into those widgets and ends in applyServers(), which fills
 * the lists. The widgets must therefore exist, and m_sidebar must be set, before either apply
 * method runs. Click handlers look up their callback in m_params at the moment of the click, so
 * replaced parameters take effect without a rebuild.
 */
#include "features/browser/views/file_browser_screen.h"

#include "core/theme/qv_typography.h"
#include "features/browser/views/browser_view_parts.h"
#include "features/browser/widgets/qv_folder_tree.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_sidebar.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_section.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The sidebar: logo, saved servers with the browsed one's folder tree, Node.js and settings.

namespace quorvanth {

namespace {

constexpr int kSidebarExpandedWidth = 240;
constexpr int kSidebarCollapsedWidth = 64;

// The app logo, 32 by 32 with rounded corners.
QLabel* logoLabel(QWidget* parent)
{
    // The pixmap is 64 by 64 device pixels (32 times the ratio of 2), but with that ratio set the
    // painter works in logical units, so the drawing code below uses 32 throughout.
    auto* label = new QLabel(parent);
    label->setFixedSize(32, 32);
    const qreal dpr = 2.0;
    QPixmap source(QStringLiteral(":/assets/images/app_logo_transparent.png"));
    QPixmap rounded(QSize(32, 32) * dpr);
    rounded.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content. Clearing it keeps the corners outside the clip
    // transparent, and leaves an empty square of the same size if the image can't be loaded.
    rounded.fill(Qt::transparent);
    if (!source.isNull()) {
        // Lives in this block only, so painting has ended before the label takes the pixmap.
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 32, 32), 6, 6);
        p.setClipPath(clip);
        p.drawPixmap(QRectF(0, 0, 32, 32), source, QRectF(source.rect()));
    }
    label->setPixmap(rounded);
    return label;
}

} // namespace

// Returns the sidebar without storing it in m_sidebar, which applySidebar() reads; that is up to
// the caller. The header and footer are built within the return statement and set further members,
// such as m_logoRow and m_nodeJsItem.
QVSidebar* FileBrowserScreen::buildSidebar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_favoritesList = new QWidget;
    auto* favoritesColumn = new QVBoxLayout(m_favoritesList);
    favoritesColumn->setContentsMargins(0, 0, 0, 0);
    favoritesColumn->setSpacing(0);
    m_favoritesSection = new QVSidebarSection(l10n.browser_favorites(), nullptr, {m_favoritesList}, false);
    m_favoritesSection->setObjectName(QStringLiteral("browserFavoritesSection"));
    m_serversList = new QWidget;
    auto* serversColumn = new QVBoxLayout(m_serversList);
    serversColumn->setContentsMargins(0, 0, 0, 0);
    serversColumn->setSpacing(0);
    auto* addServer = new QVIconButton(
        QVIconId::add,
        [this] {
            if (m_params.onAddServer)
                m_params.onAddServer();
        },
        l10n.servers_addServer(), QVButtonSize::small, QVButtonVariant::ghost);
    addServer->setObjectName(QStringLiteral("browserAddServer"));
    m_serversSection = new QVSidebarSection(l10n.browser_servers(), addServer, {m_serversList}, false);
    m_serversSection->setObjectName(QStringLiteral("browserServersSection"));
    return new QVSidebar(buildSidebarHeader(), {m_favoritesSection, m_serversSection}, buildSidebarFooter(),
                         false, kSidebarExpandedWidth, kSidebarCollapsedWidth);
}

QWidget* FileBrowserScreen::buildSidebarHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("browserSidebarHeader"));
    header->setFixedHeight(56);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    auto* name = new QVText(QStringLiteral("Quorvanth"), QVTypography::titleMedium(), primaryText);
    name->setElide(true);
    m_logoRow = row(header, 8, {logoLabel(nullptr), name});
    // Gives the spare width to the name, the second item, while the logo keeps its size. The cast
    // relies on row() laying its children out in a QHBoxLayout.
    static_cast<QHBoxLayout*>(m_logoRow->layout())->setStretch(1, 1);
    layout->addWidget(m_logoRow, 1);
    // Starts with the look of an expanded sidebar; applySidebar() sets icon and tooltip to fit the
    // real state. The handler reads the flag when clicked, so it flips whatever is current.
    m_collapseButton = new QVIconButton(
        QVIconId::chevronLeft, [this] { setSidebarCollapsed(!m_sidebarCollapsed); }, l10n.browser_collapse(),
        QVButtonSize::medium, QVButtonVariant::ghost, header);
    m_collapseButton->setObjectName(QStringLiteral("browserSidebarToggle"));
    layout->addWidget(m_collapseButton, 0, Qt::AlignCenter);
    return header;
}

QWidget* FileBrowserScreen::buildSidebarFooter()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    // Created whether or not Node.js is supported; applySidebar() decides if it is visible.
    m_nodeJsItem = new QVSidebarItem(
        l10n.browser_nodejs(), QVIconId::memory,
        [this] {
            if (m_params.onOpenNodeJs)
                m_params.onOpenNodeJs();
        },
        false, false, nullptr, std::nullopt, footer);
    m_nodeJsItem->setObjectName(QStringLiteral("browserNodeJsItem"));
    column->addWidget(m_nodeJsItem);
    m_settingsItem = new QVSidebarItem(
        l10n.common_settings(), QVIconId::settings,
        [this] {
            if (m_params.onOpenSettings)
                m_params.onOpenSettings();
        },
        false, false, nullptr, std::nullopt, footer);
    m_settingsItem->setObjectName(QStringLiteral("browserSettingsItem"));
    column->addWidget(m_settingsItem);
    return footer;
}

void FileBrowserScreen::setSidebarCollapsed(bool collapsed)
{
    // An unchanged state returns here, which spares the update and does not report a view change
    // through changedView().
    if (collapsed == m_sidebarCollapsed)
        return;
    // Set before applySidebar(), which takes the state from this member.
    m_sidebarCollapsed = collapsed;
    applySidebar();
    changedView();
}

void FileBrowserScreen::applySidebar()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_sidebar->setCollapsed(m_sidebarCollapsed);
    // Collapsed, the sidebar is 64 wide and the header's margins take 24, leaving 40 at most. That
    // is too little for the 32-wide logo beside a button, so the whole row goes and the toggle
    // stays.
    m_logoRow->setVisible(!m_sidebarCollapsed);
    m_collapseButton->setIconId(m_sidebarCollapsed ? QVIconId::chevronRight : QVIconId::chevronLeft);
    m_collapseButton->setToolTip(m_sidebarCollapsed ? l10n.browser_expand() : l10n.browser_collapse());
    m_nodeJsItem->setVisible(m_params.isNodeJsSupported);
    m_nodeJsItem->setCollapsed(m_sidebarCollapsed);
    m_settingsItem->setCollapsed(m_sidebarCollapsed);
    // Server items and their folder trees depend on the collapsed state too.
    applyServers();
}

// Brings both server lists in line with m_params.servers while reusing the widgets that are
// already there. Each list has a map from server id to item, so ids have to be unique within a
// list. A server whose favorite flag changes loses its item in one list and gets a new one in the
// other.
void FileBrowserScreen::applyServers()
{
    // Works in three passes: update or create the wanted items, delete the ones no longer listed,
    // then put the layout in order. Returns whether the list has any server.
    auto place = [this](QWidget* list, QHash<QString, QVSidebarServerItem*>& items, bool favorite) {
        auto* layout = static_cast<QVBoxLayout*>(list->layout());
        QStringList order;
        for (const BrowserServerItem& server : m_params.servers) {
            if (server.isFavorite != favorite)
                continue;
            order << server.id;
            const bool browsed = server.id == m_params.serverId;
            QVSidebarServerItem* item = items.value(server.id);
            // An existing item keeps its tree, which is found among its children and handed back
            // to it below; only a new item gets a new tree.
            QVFolderTree* tree = item ? item->findChild<QVFolderTree*>() : new QVFolderTree;
            tree->setItems(server.folderTree);
            // Only the server being browsed has a current folder; the trees of the others get
            // none.
            tree->setCurrentPath(browsed ? std::optional<QString>(m_params.currentPath) : std::nullopt);
            tree->setOnFolderTap([this](const QString& path) {
                if (m_params.onNavigate)
                    m_params.onNavigate(path);
            });
            tree->setOnFolderExpand([this](const QString& path) {
                if (m_params.onFolderExpand)
                    m_params.onFolderExpand(path);
            });
            tree->setTreeHidden(m_sidebarCollapsed);

            // A copy for the handlers below, since server refers into m_params.servers, which may
            // be replaced before a click comes.
            const QString id = server.id;
            QVSidebarServerItem::Params p;
            p.name = server.name;
            p.protocol = server.protocol;
            p.onTap = [this, id] {
                if (m_params.onServerSelected)
                    m_params.onServerSelected(id);
            };
            p.onEdit = [this, id] {
                if (m_params.onServerEdit)
                    m_params.onServerEdit(id);
            };
            p.onDelete = [this, id] {
                if (m_params.onServerDelete)
                    m_params.onServerDelete(id);
            };
            p.onDisconnect = [this, id] {
                if (m_params.onServerDisconnect)
                    m_params.onServerDisconnect(id);
            };
            p.isSelected = browsed;
            p.isConnected = server.isConnected;
            p.collapsed = m_sidebarCollapsed;
            p.isFavorite = favorite;
            p.folderTree = tree;
            p.folderCount = int(server.folderTree.size());
            p.currentPath = browsed ? std::optional<QString>(m_params.currentPath) : std::nullopt;
            if (item) {
                item->setParams(std::move(p));
            } else {
                item = new QVSidebarServerItem(std::move(p), list);
                item->setObjectName(QStringLiteral("browserServer_") + id);
                items.insert(id, item);
            }
        }
        // Deleting a widget also takes it out of its layout, so the positions compared in the next
        // pass count only items that remain. erase() returns the next iterator, which is why only
        // the other branch advances.
        for (auto it = items.begin(); it != items.end();) {
            if (!order.contains(it.key())) {
                delete it.value();
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        // Moves only what is out of place. With b, a in the layout and a, b, c wanted, a moves to
        // 0, b is then already at 1, and c, not yet in the layout (index -1), is inserted at 2.
        for (int i = 0; i < order.size(); ++i) {
            QVSidebarServerItem* item = items.value(order[i]);
            if (layout->indexOf(item) != i) {
                layout->removeWidget(item);
                layout->insertWidget(i, item);
            }
        }
        return !order.isEmpty();
    };
    const bool hasFavorites = place(m_favoritesList, m_favoriteItems, true);
    place(m_serversList, m_serverItems, false);
    m_favoritesSection->setCollapsed(m_sidebarCollapsed);
    m_serversSection->setCollapsed(m_sidebarCollapsed);
    // Comes after setCollapsed(), so that an empty favorites section ends up hidden whatever that
    // call does to it.
    if (!hasFavorites)
        m_favoritesSection->hide();
}

// Null if the id is not in the chosen list.
QVSidebarServerItem* FileBrowserScreen::serverItem(const QString& serverId, bool favorite) const
{
    return (favorite ? m_favoriteItems : m_serverItems).value(serverId);
}

QVFolderTree* FileBrowserScreen::folderTreeOf(const QString& serverId) const
{
    // Looks among the favorites first and falls back to the other list; an id found in neither
    // gives null.
    QVSidebarServerItem* item = m_favoriteItems.value(serverId, m_serverItems.value(serverId));
    return item ? item->findChild<QVFolderTree*>() : nullptr;
}

} // namespace quorvanth
