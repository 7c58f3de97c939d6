#pragma once

#include "features/browser/models/folder_tree_item.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace quorvanth {

class QVFolderTree;
class QVIconButton;
class QVSidebar;
class QVSidebarItem;
class QVSidebarSection;
class QVSidebarServerItem;

// The desktop browser's sidebar: the logo, the saved servers (favourites
// first) with the browsed one's folder tree, Node.js and settings. It owns
// its widgets and whether it is collapsed; the user's choices leave through
// its signals.
class BrowserSidebar : public QObject
{
    Q_OBJECT
public:
    // What the sidebar shows.
    struct State
    {
        QList<BrowserServerItem> servers;
        // The browsed server, whose tree marks `currentPath`.
        QString serverId;
        QString currentPath;
        bool nodeJsSupported = false;
    };

    BrowserSidebar(QWidget* context, QObject* parent = nullptr);

    // The sidebar itself, for the main layout.
    QVSidebar* widget() const { return m_sidebar; }
    // Shows `state`; the items of servers still listed are updated in place.
    void apply(State state);

    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);

    QVFolderTree* folderTreeOf(const QString& serverId) const;
    QVSidebarServerItem* serverItem(const QString& serverId, bool favorite) const;

Q_SIGNALS:
    void collapsedChanged();
    void addServerRequested();
    void serverSelected(const QString& id);
    void serverEditRequested(const QString& id);
    void serverDeleteRequested(const QString& id);
    void serverDisconnectRequested(const QString& id);
    void navigateRequested(const QString& path);
    void folderExpandRequested(const QString& path);
    void nodeJsRequested();
    void settingsRequested();

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    void applyState();
    void applyServers();
    // Places the servers whose favourite flag is `favorite` into `list`;
    // true when there are any.
    bool placeServers(QWidget* list, QHash<QString, QVSidebarServerItem*>& items, bool favorite);

    QWidget* m_context;
    State m_state;
    bool m_collapsed = false;

    QVSidebar* m_sidebar = nullptr;
    QWidget* m_logoRow = nullptr;
    QVIconButton* m_collapseButton = nullptr;
    QVSidebarSection* m_favoritesSection = nullptr;
    QWidget* m_favoritesList = nullptr;
    QVSidebarSection* m_serversSection = nullptr;
    QWidget* m_serversList = nullptr;
    QHash<QString, QVSidebarServerItem*> m_favoriteItems;
    QHash<QString, QVSidebarServerItem*> m_serverItems;
    QVSidebarItem* m_nodeJsItem = nullptr;
    QVSidebarItem* m_settingsItem = nullptr;
};

} // namespace quorvanth
