/*
 * Hosts the server form in add mode and turns its callbacks into storage and navigation. The
 * constructor fills the form's parameters and keeps its signed-in flag current; Save runs a
 * coroutine that builds a model, stores it and opens the new server. What a Save does depends on
 * the one before it, because a model stored without its secrets is kept for the next attempt.
 */
#include "app/screen_wrappers/add_server_screen_wrapper.h"

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/app_providers.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "features/auth/providers/auth_provider.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>

namespace quorvanth {

AddServerScreenWrapper::AddServerScreenWrapper(ProviderContainer* container, Router* router, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router)
{
    setObjectName(QStringLiteral("addServerScreenWrapper"));
    m_auth = container->watch(authProvider.ref());
    AddServerScreen::Params params;
    params.isLoggedIn = m_auth->state().status == AuthStatus::authenticated;
    params.onSignIn = [this] {
        if (m_router)
            m_router->push(QStringLiteral("/login"));
    };
    params.onCreateAccount = [this] {
        if (m_router)
            m_router->push(QStringLiteral("/register"));
    };
    params.pickKeyFile = *container->read(keyFilePickerProvider.ref());
    params.keyFolder = *container->read(keyFolderProvider.ref());
    params.onTestConnection = serverFormConnectionTest(container, this);
    params.onSave = [this](AddServerScreen::FormData form) { save(std::move(form)); };
    params.onCancel = [this] { cancel(); };
    m_screen = new AddServerScreen(std::move(params), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    // The flag passed in the parameters is the status at construction; this keeps the form right
    // when the user signs in while it is open.
    followSelection(
        m_auth.get(), this, [](const AuthState& s) { return s.status; },
        [this](AuthStatus status) { m_screen->setLoggedIn(status == AuthStatus::authenticated); });
}

QCoro::Task<void> AddServerScreenWrapper::save(AddServerScreen::FormData form)
{
    // Taken before the first suspension: the page may be destroyed while the store is awaited, and
    // members may be read afterwards only if this is still set.
    QPointer<AddServerScreenWrapper> self(this);
    ProviderContainer* container = m_container;
    if (!container)
        co_return;
    auto servers = container->read(serversProvider.ref());
    const auto clock = container->read(clockProvider.ref());
    // A retry starts from the kept model and so keeps its id; only a first attempt creates one.
    // applyForm() then writes the current entries over either.
    ServerModel server =
        m_saved ? *m_saved
                : ServerModel::create(*clock, toModelAuthMethod(form.authMethod), form.host, form.name,
                                      form.port, toModelProtocol(form.protocol), form.username);
    applyForm(server, form);
    const ServerFormSave outcome =
        co_await storeServerForm(m_screen, servers, server, form, m_saved.has_value());
    if (!self)
        co_return;
    // Stored without its secrets: a second Save updates rather than adds.
    if (outcome == ServerFormSave::savedWithoutSecrets)
        m_saved = server;
    if (outcome == ServerFormSave::saved && m_router)
        openServerAfterSetup(*m_router, server.id);
}

void AddServerScreenWrapper::cancel()
{
    if (!m_router || !m_container)
        return;
    const auto& state = m_container->read(serversProvider.ref())->state();
    // A list without a value counts as having no servers, so Cancel then goes to "/" even if there
    // is a page to pop.
    const bool hasServers = state.valueOrNull() && !state.valueOrNull()->isEmpty();
    if (hasServers && m_router->canPop())
        m_router->pop();
    else
        m_router->go(QStringLiteral("/"));
}

} // namespace quorvanth
