/*
 * Keeps the servers list in step with two watched providers, the saved servers and their
 * connection states. A change in either runs apply, which hands new items to the list already
 * shown or replaces the page with a new list, a progress page or an error text. m_page is the
 * widget on show, and m_screen is set only while that widget is a list that can be updated in
 * place. Deleting goes through deleteServer to the shared confirmation.
 */
#include "app/screen_wrappers/servers_list_screen_wrapper.h"

#include "shared/widgets/language_follower.h"

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/app_providers.h"
#include "core/router/app_routes.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "features/servers/providers/servers_provider.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

QVConnectionState toViewState(ConnectionState state)
{
    switch (state) {
    case ConnectionState::connecting:
        return QVConnectionState::connecting;
    case ConnectionState::connected:
        return QVConnectionState::connected;
    case ConnectionState::error:
        return QVConnectionState::error;
    case ConnectionState::disconnected:
        break;
    }
    // Shared by disconnected and by any value outside the enumerators.
    return QVConnectionState::disconnected;
}

} // namespace

ServersListScreenWrapper::ServersListScreenWrapper(ProviderContainer* container, Router* router,
                                                   ConfirmDelete confirm, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router), m_confirm(std::move(confirm))
{
    // An empty callback falls back to the kit dialog, so m_confirm can be called later.
    if (!m_confirm)
        m_confirm = confirmServerDeletion;
    setObjectName(QStringLiteral("serversListScreenWrapper"));
    // The page is built with its texts: a new language builds it again.
    rebuildOnLanguageChange(this, [this] {
        // With m_screen null, apply builds a new list instead of only passing items to the old
        // one. m_page still points to the old widget, which apply deletes.
        m_screen = nullptr;
        apply();
    });
    // The layout has to exist before the first apply, which adds the page to it; both providers
    // have to be watched by then too, as apply reads their states.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_servers = container->watch(serversProvider.ref());
    m_states = container->watch(serverConnectionStatesProvider.ref());
    connect(m_servers.get(), &NotifierBase::changed, this, [this] { apply(); });
    connect(m_states.get(), &NotifierBase::changed, this, [this] { apply(); });
    apply();
}

QList<ServerListItem> ServersListScreenWrapper::itemsOf(const QList<ServerModel>& servers,
                                                        const QMap<QString, ServerWithState>& states)
{
    QList<ServerListItem> items;
    for (const ServerModel& server : servers) {
        ServerListItem item;
        item.id = server.id;
        item.name = server.name;
        item.host = server.host;
        item.port = server.port;
        item.protocol = protocolName(server.protocol);
        item.isFavorite = server.isFavorite;
        item.lastConnected = server.lastConnected;
        // A server without an entry keeps the item's default status and error message.
        if (const auto it = states.constFind(server.id); it != states.cend()) {
            item.status = toViewState(it->connectionState);
            item.errorMessage = it->errorMessage;
        }
        // Worked out after the lookup, so it follows the final status: an entry in the error state
        // gives isConnected false.
        item.isConnected = item.status == QVConnectionState::connected;
        items << item;
    }
    return items;
}

void ServersListScreenWrapper::apply()
{
    const auto& state = m_servers->state();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // An error wins over a value: when the state holds both, the error page is shown and not the
    // older list.
    if (state.hasValue() && !state.hasError()) {
        const QList<ServerListItem> items = itemsOf(*state.valueOrNull(), m_states->state());
        // A change from connecting to connected, for instance, ends here with new items, and the
        // list widget stays.
        if (m_screen) {
            m_screen->setServers(items);
            return;
        }
        ServersListScreen::Params params;
        params.servers = items;
        // Copied to a local so that the lambda holds its own guarded pointer and not this wrapper.
        // Once the container is gone, the system clock answers.
        QPointer<ProviderContainer> container = m_container;
        params.now = [container] {
            return container ? Timestamp::fromMicrosecondsSinceEpoch(
                                   container->read(clockProvider.ref())->nowMicros())
                             : Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
        };
        auto go = [this](const QString& location) {
            if (m_router)
                m_router->go(location);
        };
        auto push = [this](const QString& location) {
            if (m_router)
                m_router->push(location);
        };
        params.onConnect = [go](const ServerListItem& item) { go(AppRoutes::browserPath(item.id)); };
        params.onEdit = [go](const ServerListItem& item) { go(AppRoutes::editServerPath(item.id)); };
        params.onAdd = [go] { go(QStringLiteral("/servers/add")); };
        params.onSettings = [push] { push(QStringLiteral("/settings")); };
        params.onTransfers = [push] { push(QStringLiteral("/transfers")); };
        // The returned task is dropped; a QCoro task starts at once and runs on without its
        // handle.
        params.onDelete = [this](const ServerListItem& item) { deleteServer(item); };
        m_screen = new ServersListScreen(std::move(params), this);
        delete m_page;
        m_page = m_screen;
    } else {
        QWidget* next = state.hasError() ? centredTextPage(l10n.common_errorMessage(state.errorText()), this)
                                         : centredProgressPage(this);
        delete m_page;
        m_page = next;
        // Makes the next apply with a value build a new list, since the old one was just deleted.
        m_screen = nullptr;
    }
    // Reached only with a newly built page; the in-place update has already returned, so no page
    // is added twice.
    layout()->addWidget(m_page);
}

// The item is taken by value, so its id and name stay valid in the coroutine while the user
// decides, even if the list is refreshed meanwhile.
QCoro::Task<void> ServersListScreenWrapper::deleteServer(ServerListItem item)
{
    // Named arguments: GCC 12 mishandles converted temporaries passed to a coroutine.
    const QPointer<QWidget> context(this);
    const QPointer<ProviderContainer> container = m_container;
    const ConfirmServerDeletion confirm = m_confirm;
    co_await deleteServerAfterConfirmation(context, container, item.id, item.name, confirm);
}

} // namespace quorvanth
