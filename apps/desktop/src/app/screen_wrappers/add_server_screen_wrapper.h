#pragma once

#include "core/di/provider_container.h"
#include "features/servers/models/server_model.h"
#include "features/servers/views/add_server_screen.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvanth {

class AuthNotifier;
class Router;

// The route "/servers/add": the server form in add mode, bound to the
// servers notifier, the connection test inside the trust prompt and the
// router.
class AddServerScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    AddServerScreenWrapper(ProviderContainer* container, Router* router, QWidget* parent = nullptr);

    AddServerScreen* screen() const { return m_screen; }

private:
    QCoro::Task<void> save(AddServerScreen::FormData form);
    void cancel();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    Watched<AuthNotifier> m_auth;
    AddServerScreen* m_screen = nullptr;
    // Saved already, but a secret was refused: the next save updates it.
    std::optional<ServerModel> m_saved;
};

} // namespace quorvanth
