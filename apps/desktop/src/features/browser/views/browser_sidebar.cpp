/*
 * Builds the sidebar's widgets once and from then on brings them in line with the latest State.
 * Both apply and setCollapsed end in applyState, which updates the fixed parts and then has
 * placeServers fill the favourites list and the servers list. Server items are kept by id in one
 * hash per list, so a refresh reuses widgets instead of rebuilding them. Whether the sidebar is
 * collapsed is held apart from the State and survives each apply. Clicks change nothing here but
 * the collapse; the others go out as signals, and the owner answers with a new State.
 */
#include "features/browser/views/browser_sidebar.h"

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

namespace quorvanth {

namespace {

constexpr int kSidebarExpandedWidth = 240;
constexpr int kSidebarCollapsedWidth = 64;

// The app logo, 32 by 32 with rounded corners.
QLabel* logoLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(32, 32);
    const qreal dpr = 2.0;
    QPixmap source(QStringLiteral(":/assets/images/app_logo_transparent.png"));
    // Drawn at twice the size for high-density screens: 32 times 2 gives 64 by 64 real pixels.
    // With the ratio set on the pixmap, the painter below still works in coordinates from 0 to 32.
    QPixmap rounded(QSize(32, 32) * dpr);
    rounded.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content. The fill makes the corners outside the clip transparent,
    // and the whole label too if the image cannot be loaded.
    rounded.fill(Qt::transparent);
    if (!source.isNull()) {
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

BrowserSidebar::BrowserSidebar(QWidget* context, QObject* parent) : QObject(parent), m_context(context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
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
        QVIconId::add, [this] { Q_EMIT addServerRequested(); }, l10n.servers_addServer(), QVButtonSize::small,
        QVButtonVariant::ghost);
    addServer->setObjectName(QStringLiteral("browserAddServer"));
    m_serversSection = new QVSidebarSection(l10n.browser_servers(), addServer, {m_serversList}, false);
    m_serversSection->setObjectName(QStringLiteral("browserServersSection"));
    // buildHeader and buildFooter also set the logo row, toggle, Node.js and settings members.
    // applyState uses those without a null test, so both must have run before the first apply.
    m_sidebar = new QVSidebar(buildHeader(), {m_favoritesSection, m_serversSection}, buildFooter(), false,
                              kSidebarExpandedWidth, kSidebarCollapsedWidth);
}

QWidget* BrowserSidebar::buildHeader()
{
    const AppLocalizations& l10n = AppLocalizations::of(m_context);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("browserSidebarHeader"));
    header->setFixedHeight(56);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    auto* name = new QVText(QStringLiteral("Quorvanth"), QVTypography::titleMedium(), primaryText);
    name->setElide(true);
    m_logoRow = row(header, 8, {logoLabel(nullptr), name});
    // Index 1 is the name, which takes the spare width and is elided when the row gets too narrow.
    // The cast relies on row() having made a horizontal box layout.
    static_cast<QHBoxLayout*>(m_logoRow->layout())->setStretch(1, 1);
    layout->addWidget(m_logoRow, 1);
    // Reads m_collapsed at the click, so the same handler both collapses and expands; applyState
    // swaps the icon and tooltip.
    m_collapseButton = new QVIconButton(
        QVIconId::chevronLeft, [this] { setCollapsed(!m_collapsed); }, l10n.browser_collapse(),
        QVButtonSize::medium, QVButtonVariant::ghost, header);
    m_collapseButton->setObjectName(QStringLiteral("browserSidebarToggle"));
    layout->addWidget(m_collapseButton, 0, Qt::AlignCenter);
    return header;
}

QWidget* BrowserSidebar::buildFooter()
{
    const AppLocalizations& l10n = AppLocalizations::of(m_context);
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(0);
    m_nodeJsItem = new QVSidebarItem(
        l10n.browser_nodejs(), QVIconId::memory, [this] { Q_EMIT nodeJsRequested(); }, false, false, nullptr,
        std::nullopt, footer);
    m_nodeJsItem->setObjectName(QStringLiteral("browserNodeJsItem"));
    column->addWidget(m_nodeJsItem);
    m_settingsItem = new QVSidebarItem(
        l10n.common_settings(), QVIconId::settings, [this] { Q_EMIT settingsRequested(); }, false, false,
        nullptr, std::nullopt, footer);
    m_settingsItem->setObjectName(QStringLiteral("browserSettingsItem"));
    column->addWidget(m_settingsItem);
    return footer;
}

void BrowserSidebar::apply(State state)
{
    m_state = std::move(state);
    applyState();
}

// Setting the present value again does nothing and sends no signal. Otherwise the signal comes
// after the widgets are updated, so a listener already finds the sidebar in its new shape.
void BrowserSidebar::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyState();
    Q_EMIT collapsedChanged();
}

void BrowserSidebar::applyState()
{
    const AppLocalizations& l10n = AppLocalizations::of(m_context);
    m_sidebar->setCollapsed(m_collapsed);
    m_logoRow->setVisible(!m_collapsed);
    m_collapseButton->setIconId(m_collapsed ? QVIconId::chevronRight : QVIconId::chevronLeft);
    m_collapseButton->setToolTip(m_collapsed ? l10n.browser_expand() : l10n.browser_collapse());
    m_nodeJsItem->setVisible(m_state.nodeJsSupported);
    m_nodeJsItem->setCollapsed(m_collapsed);
    m_settingsItem->setCollapsed(m_collapsed);
    // Needed for a mere collapse as well, since the server items and their trees receive the
    // collapsed flag in there.
    applyServers();
}

// Works in three passes: update or create an item for each matching server, delete the items no
// longer wanted, then put the rest in order. A server whose favourite flag flips is deleted from
// one list and created afresh in the other. Ids must be unique within the State, because a
// repeated id would overwrite the first one's item.
bool BrowserSidebar::placeServers(QWidget* list, QHash<QString, QVSidebarServerItem*>& items, bool favorite)
{
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    QStringList order;
    for (const BrowserServerItem& server : m_state.servers) {
        if (server.isFavorite != favorite)
            continue;
        order << server.id;
        const bool browsed = server.id == m_state.serverId;
        QVSidebarServerItem* item = items.value(server.id);
        // An existing item gets its own tree back through the parameters below. It must still have
        // that tree as a descendant, since the result is used without a null test.
        QVFolderTree* tree = item ? item->findChild<QVFolderTree*>() : new QVFolderTree;
        tree->setItems(server.folderTree);
        // Trees of servers that are not browsed get no current path, so a path that exists on two
        // servers is marked only on the browsed one.
        tree->setCurrentPath(browsed ? std::optional<QString>(m_state.currentPath) : std::nullopt);
        tree->setOnFolderTap([this](const QString& path) { Q_EMIT navigateRequested(path); });
        tree->setOnFolderExpand([this](const QString& path) { Q_EMIT folderExpandRequested(path); });
        tree->setTreeHidden(m_collapsed);

        // The handlers outlive this loop, and `server` refers into m_state, which the next apply
        // replaces. They therefore hold their own copy of the id.
        const QString id = server.id;
        QVSidebarServerItem::Params p;
        p.name = server.name;
        p.protocol = server.protocol;
        p.onTap = [this, id] { Q_EMIT serverSelected(id); };
        p.onEdit = [this, id] { Q_EMIT serverEditRequested(id); };
        p.onDelete = [this, id] { Q_EMIT serverDeleteRequested(id); };
        p.onDisconnect = [this, id] { Q_EMIT serverDisconnectRequested(id); };
        p.isSelected = browsed;
        p.isConnected = server.isConnected;
        p.collapsed = m_collapsed;
        p.isFavorite = favorite;
        p.folderTree = tree;
        p.folderCount = int(server.folderTree.size());
        p.currentPath = browsed ? std::optional<QString>(m_state.currentPath) : std::nullopt;
        if (item) {
            item->setParams(std::move(p));
        } else {
            item = new QVSidebarServerItem(std::move(p), list);
            item->setObjectName(QStringLiteral("browserServer_") + id);
            items.insert(id, item);
        }
    }
    // Erasing returns the next iterator, so the loop advances itself in the other branch only.
    // Deleting the widget also takes it out of the layout, which the index comparison below
    // depends on.
    for (auto it = items.begin(); it != items.end();) {
        if (!order.contains(it.key())) {
            delete it.value();
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    // After step i, positions 0 to i are final. With A, B, C in the layout and C, A, B wanted, C
    // is moved from 2 to 0, after which A and B already stand at 1 and 2 and are left alone. A new
    // item has index -1, so it is always inserted.
    for (int i = 0; i < order.size(); ++i) {
        QVSidebarServerItem* item = items.value(order[i]);
        if (layout->indexOf(item) != i) {
            layout->removeWidget(item);
            layout->insertWidget(i, item);
        }
    }
    return !order.isEmpty();
}

void BrowserSidebar::applyServers()
{
    const bool hasFavorites = placeServers(m_favoritesList, m_favoriteItems, true);
    // The result is not needed: the servers section is not hidden for being empty, as it carries
    // the button that adds the first server.
    placeServers(m_serversList, m_serverItems, false);
    m_favoritesSection->setCollapsed(m_collapsed);
    m_serversSection->setCollapsed(m_collapsed);
    if (!hasFavorites)
        m_favoritesSection->hide();
}

// Null when the server is not in the list asked for. The pointer lasts until an apply drops the
// server or flips its favourite flag.
QVSidebarServerItem* BrowserSidebar::serverItem(const QString& serverId, bool favorite) const
{
    return (favorite ? m_favoriteItems : m_serverItems).value(serverId);
}

QVFolderTree* BrowserSidebar::folderTreeOf(const QString& serverId) const
{
    // Looks among the favourites first and falls back to the other list. A server stands in just
    // one of them after an apply, so the order does not affect the result; an unknown id gives
    // null, which callers must test for.
    QVSidebarServerItem* item = m_favoriteItems.value(serverId, m_serverItems.value(serverId));
    return item ? item->findChild<QVFolderTree*>() : nullptr;
}

} // namespace quorvanth
