#pragma once

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/provider_container.h"
#include "features/servers/views/servers_list_screen.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

namespace quorvanth {

class Router;
class ServerConnectionStates;
class ServersNotifier;
struct ServerModel;
struct ServerWithState;

// The route "/servers": the saved servers with their connection states.
class ServersListScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    using ConfirmDelete = ConfirmServerDeletion;

    ServersListScreenWrapper(ProviderContainer* container, Router* router, ConfirmDelete confirm = {},
                             QWidget* parent = nullptr);

    // The list screen once the servers are loaded; null before.
    ServersListScreen* screen() const { return m_screen; }

    static QList<ServerListItem> itemsOf(const QList<ServerModel>& servers,
                                         const QMap<QString, ServerWithState>& states);

    // Asks, then disconnects and deletes the server with its secrets and its
    // imported key copy.
    QCoro::Task<void> deleteServer(ServerListItem item);

protected:
private:
    void apply();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    ConfirmDelete m_confirm;
    Watched<ServersNotifier> m_servers;
    Watched<ServerConnectionStates> m_states;
    QWidget* m_page = nullptr;
    ServersListScreen* m_screen = nullptr;
};

} // namespace quorvanth
