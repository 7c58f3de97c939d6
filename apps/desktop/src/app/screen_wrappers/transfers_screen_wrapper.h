#pragma once

#include "core/di/provider_container.h"
#include "features/transfers/views/transfers_screen.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvanth {

class Router;
class ServersNotifier;

// The route "/transfers": the transfers screen bound to the process's queue
// and to the saved servers' names. Back goes back when it can, otherwise to
// the servers list.
class TransfersScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    TransfersScreenWrapper(ProviderContainer* container, Router* router,
                           TransfersScreen::Confirm confirm = {}, QWidget* parent = nullptr);

    TransfersScreen* screen() const { return m_screen; }

private:
    void applyServerNames();

    QPointer<Router> m_router;
    Watched<ServersNotifier> m_servers;
    TransfersScreen* m_screen = nullptr;
};

} // namespace quorvanth
