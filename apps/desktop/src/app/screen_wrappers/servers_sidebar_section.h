#pragma once

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/provider_container.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quorvanth {

class ConnectionService;
class QVSidebarSection;
class QVSidebarServerItem;
class Router;
class ServerConnectionStates;
class ServersNotifier;

// The sidebar's servers: one entry per saved server with its live
// connection state; a tap opens the server's browser, the context menu
// disconnects, edits or deletes it. The screen that hosts the sidebar
// supplies each server's folder tree.
class ServersSidebarSection : public QWidget
{
    Q_OBJECT
public:
    struct FolderTree
    {
        // The tree widget below the entry (ownership taken) and its root folder count.
        QWidget* widget = nullptr;
        int folderCount = 0;
        std::optional<QString> currentPath;
    };
    using FolderTreeFor = std::function<FolderTree(const QString& serverId)>;

    ServersSidebarSection(ProviderContainer* container, Router* router, ConfirmServerDeletion confirm = {},
                          QWidget* parent = nullptr);

    void setSelectedServerId(std::optional<QString> id);
    void setCollapsed(bool collapsed);
    void setFolderTreeFor(FolderTreeFor folderTreeFor);

    // The entries in list order.
    QList<QVSidebarServerItem*> items() const;
    QVSidebarServerItem* item(const QString& serverId) const { return m_items.value(serverId); }

private:
    void apply();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    ConfirmServerDeletion m_confirm;
    Watched<ServersNotifier> m_servers;
    Watched<ServerConnectionStates> m_states;
    std::shared_ptr<ConnectionService> m_connections;
    QVSidebarSection* m_section = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QString, QVSidebarServerItem*> m_items;
    QStringList m_order;
    std::optional<QString> m_selected;
    bool m_collapsed = false;
    FolderTreeFor m_folderTreeFor;
};

} // namespace quorvanth
