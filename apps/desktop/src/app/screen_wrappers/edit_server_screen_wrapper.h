#pragma once

#include "core/di/provider_container.h"
#include "features/servers/models/server_model.h"
#include "features/servers/views/add_server_screen.h"

#include <QPointer>
#include <QWidget>

namespace quorvanth {

class Router;
class ServerByIdNotifier;

// The route "/servers/<id>/edit": the server form in edit mode for the saved
// server `id`, built once the server is loaded.
class EditServerScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    EditServerScreenWrapper(ProviderContainer* container, Router* router, QString id,
                            QWidget* parent = nullptr);

    // The form, once the server is loaded; null before and for a missing id.
    AddServerScreen* screen() const { return m_screen; }

private:
    void apply();
    QCoro::Task<void> save(AddServerScreen::FormData form);
    // Says the server no longer exists and leaves the form.
    void leaveRemovedServer();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    QString m_id;
    Watched<ServerByIdNotifier> m_server;
    QWidget* m_page = nullptr;
    AddServerScreen* m_screen = nullptr;
};

} // namespace quorvanth
