/*
 * Hosts the transfers screen and feeds it from two sources: the queue's update signal goes
 * straight to the screen, while the watched server list is turned into a map from id to name. The
 * constructor creates the screen before it connects either source, because both deliver to it.
 */
#include "app/screen_wrappers/transfers_screen_wrapper.h"

#include "core/di/app_providers.h"
#include "core/router/router.h"
#include "features/servers/providers/servers_provider.h"
#include "features/transfers/services/transfer_queue_service.h"

#include <QVBoxLayout>

namespace quorvanth {

TransfersScreenWrapper::TransfersScreenWrapper(ProviderContainer* container, Router* router,
                                               TransfersScreen::Confirm confirm, QWidget* parent)
    : QWidget(parent), m_router(router)
{
    setObjectName(QStringLiteral("transfersScreenWrapper"));
    const auto queue = container->read(transferQueueServiceProvider.ref());
    TransfersScreen::Params params;
    params.source = TransfersScreen::sourceOf(queue);
    params.onBack = [this] {
        if (!m_router)
            return;
        if (m_router->canPop())
            m_router->pop();
        else
            m_router->go(QStringLiteral("/servers"));
    };
    params.confirm = std::move(confirm);
    params.frames = container->read(timerSourceProvider.ref());
    m_screen = new TransfersScreen(std::move(params), this);
    // The screen is the receiver, so the connection ends with it.
    connect(queue.get(), &TransferQueueService::transferUpdates, m_screen,
            &TransfersScreen::onTransferUpdates);

    m_servers = container->watch(serversProvider.ref());
    connect(m_servers.get(), &NotifierBase::changed, this, [this] { applyServerNames(); });
    // Supplies the names already loaded, as the signal covers later changes only.
    applyServerNames();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
}

void TransfersScreenWrapper::applyServerNames()
{
    // While the list loads or after it failed, no names are known.
    const auto& state = m_servers->state();
    QHash<QString, QString> names;
    if (!state.isLoading() && !state.hasError() && state.hasValue()) {
        for (const ServerModel& server : *state.valueOrNull())
            names.insert(server.id, server.name);
    }
    // Set even when empty, so names from an earlier list do not linger during a reload or after an
    // error.
    m_screen->setServerNames(std::move(names));
}

} // namespace quorvanth
