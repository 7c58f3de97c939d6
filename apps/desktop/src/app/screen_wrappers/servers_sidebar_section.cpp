/*
 * Builds the sidebar's list of saved servers and keeps it in step with two watched notifiers, the
 * server list and the connection states. A change in either, and each setter, ends in apply(),
 * which rebuilds the parameters of the entries, reuses widgets by server id, deletes those whose
 * server is gone and lays the rest out again when the order differs. Taps and menu actions go out
 * through the router, the shared delete confirmation or the connection service.
 */
#include "app/screen_wrappers/servers_sidebar_section.h"

#include "core/router/app_routes.h"
#include "core/router/router.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/connection_service.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_sidebar_section.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_icon_button.h"

#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The service and the id are taken by value, so the coroutine keeps both while it is suspended,
// even if the entry that started it is deleted.
QCoro::Task<void> disconnectServer(std::shared_ptr<ConnectionService> connections, QString id)
{
    try {
        co_await connections->disconnect(id);
    } catch (...) {
        // The connection events report what became of it.
    }
}

} // namespace

ServersSidebarSection::ServersSidebarSection(ProviderContainer* container, Router* router,
                                             ConfirmServerDeletion confirm, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router), m_confirm(std::move(confirm))
{
    // An empty callback selects the standard confirmation, so m_confirm can be called without a
    // check later.
    if (!m_confirm)
        m_confirm = confirmServerDeletion;
    setObjectName(QStringLiteral("serversSidebarSection"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_servers = container->watch(serversProvider.ref());
    m_states = container->watch(serverConnectionStatesProvider.ref());
    m_connections = container->read(connectionServiceProvider.ref());

    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(2);
    auto* add = new QVIconButton(
        QVIconId::add,
        [this] {
            if (m_router)
                m_router->go(QStringLiteral("/servers/add"));
        },
        l10n.servers_addServer(), QVButtonSize::small);
    add->setObjectName(QStringLiteral("sidebarAddServer"));
    m_section = new QVSidebarSection(l10n.browser_servers(), add, {m_list}, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_section);

    // Both signals lead to the same full pass, since an entry mixes data from the list and the
    // states.
    connect(m_servers.get(), &NotifierBase::changed, this, [this] { apply(); });
    connect(m_states.get(), &NotifierBase::changed, this, [this] { apply(); });
    // The signals report later changes only; this call shows what is already loaded. It needs
    // m_listLayout to exist.
    apply();
}

// With no id, the comparison in apply() is false for each server and no entry is selected.
void ServersSidebarSection::setSelectedServerId(std::optional<QString> id)
{
    m_selected = std::move(id);
    apply();
}

void ServersSidebarSection::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_section->setCollapsed(collapsed);
    apply();
}

// An empty function takes the trees away on the next pass.
void ServersSidebarSection::setFolderTreeFor(FolderTreeFor folderTreeFor)
{
    m_folderTreeFor = std::move(folderTreeFor);
    apply();
}

QList<QVSidebarServerItem*> ServersSidebarSection::items() const
{
    // The hash has no usable order, so the entries are looked up through m_order.
    QList<QVSidebarServerItem*> out;
    for (const QString& id : m_order)
        out << m_items.value(id);
    return out;
}

void ServersSidebarSection::apply()
{
    // A list without a value counts as empty, which makes the cleanup below delete the entries.
    const auto& list = m_servers->state().valueOrNull();
    const QList<ServerModel> servers = list ? *list : QList<ServerModel>{};
    const auto& states = m_states->state();
    QStringList order;
    for (const ServerModel& server : servers) {
        const QString id = server.id;
        order << id;
        QVSidebarServerItem::Params p;
        p.name = server.name;
        p.protocol = protocolName(server.protocol);
        // A server that has no state entry yet is shown as not connected.
        const auto state = states.constFind(id);
        p.isConnected = state != states.cend() && state->connectionState == ConnectionState::connected;
        p.isSelected = m_selected == id;
        p.collapsed = m_collapsed;
        p.isFavorite = server.isFavorite;
        p.onTap = [this, id] {
            if (m_router)
                m_router->go(AppRoutes::browserPath(id));
        };
        p.onEdit = [this, id] {
            if (m_router)
                m_router->go(AppRoutes::editServerPath(id));
        };
        const QString name = server.name;
        p.onDelete = [this, id, name] {
            deleteServerAfterConfirmation(QPointer<QWidget>(this), m_container, id, name, m_confirm);
        };
        std::shared_ptr<ConnectionService> connections = m_connections;
        p.onDisconnect = [connections, id] { disconnectServer(connections, id); };
        // The tree is requested anew on each pass for each connected server, so a mere selection
        // change calls the function again.
        if (m_folderTreeFor && p.isConnected) {
            FolderTree tree = m_folderTreeFor(id);
            p.folderTree = tree.widget;
            p.folderCount = tree.folderCount;
            p.currentPath = tree.currentPath;
        }
        if (QVSidebarServerItem* existing = m_items.value(id)) {
            // The same entry keeps its expanded flag.
            existing->setParams(std::move(p));
        } else {
            auto* item = new QVSidebarServerItem(std::move(p));
            item->setObjectName(QStringLiteral("sidebarServer_") + id);
            m_items.insert(id, item);
        }
    }
    // With entries a and b and the new order [b], a is deleted; erase() returns the next valid
    // iterator.
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (!order.contains(it.key())) {
            delete it.value();
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
    // New entries enter the layout only here. Going from [a, b] to [b, a] takes both out and
    // appends them in the new order; an unchanged order leaves the layout alone.
    if (order != m_order) {
        for (const QString& id : order)
            m_listLayout->removeWidget(m_items.value(id));
        for (const QString& id : order)
            m_listLayout->addWidget(m_items.value(id));
        m_order = order;
    }
}

} // namespace quorvanth
