/*
 * Waits for one saved server and then shows the server form filled from it. Each change of the
 * watched state runs apply(), which swaps progress, error and not-found pages until the form
 * exists. Save looks the server up in the repository again, writes the form over a copy of the
 * model and leaves the route once everything is stored.
 */
#include "app/screen_wrappers/edit_server_screen_wrapper.h"

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/app_providers.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>

namespace quorvanth {

EditServerScreenWrapper::EditServerScreenWrapper(ProviderContainer* container, Router* router, QString id,
                                                 QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router), m_id(std::move(id))
{
    setObjectName(QStringLiteral("editServerScreenWrapper"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_server = container->watch(serverByIdProvider(m_id));
    connect(m_server.get(), &NotifierBase::changed, this, [this] { apply(); });
    // The connection reports later changes only, so this call draws the state the notifier already
    // has.
    apply();
}

void EditServerScreenWrapper::apply()
{
    // The form keeps what the user typed: once shown it is not rebuilt.
    if (m_screen)
        return;
    const auto& state = m_server->state();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QWidget* next = nullptr;
    // The order of the tests matters: a reload that still has a value goes on to the form, while
    // an error wins over a value left from before.
    if (state.isLoading() && !state.hasValue()) {
        next = centredProgressPage(this);
    } else if (state.hasError()) {
        next = centredTextPage(l10n.common_errorMessage(state.errorText()), this);
    } else if (!state.valueOrNull() || !*state.valueOrNull()) {
        // There are two levels to test: whether the state has a value at all, and whether that
        // value holds a server. The double dereference below relies on both.
        next = centredTextPage(l10n.router_serverNotFound(), this);
    } else {
        const ServerModel& server = **state.valueOrNull();
        AddServerScreen::Params params;
        params.initial = formDataOf(server);
        params.pickKeyFile = *m_container->read(keyFilePickerProvider.ref());
        params.keyFolder = *m_container->read(keyFolderProvider.ref());
        // Editing needs no account invitation.
        params.isLoggedIn = true;
        params.onTestConnection = serverFormConnectionTest(m_container, this);
        params.onSave = [this](AddServerScreen::FormData form) { save(std::move(form)); };
        params.onCancel = [this] {
            if (m_router)
                popOr(*m_router, QStringLiteral("/servers"));
        };
        m_screen = new AddServerScreen(std::move(params), this);
        next = m_screen;
    }
    // Once the form is shown, m_page and m_screen are the same widget; the early return above
    // keeps this from deleting it and leaving m_screen dangling.
    delete m_page;
    m_page = next;
    layout()->addWidget(m_page);
}

QCoro::Task<void> EditServerScreenWrapper::save(AddServerScreen::FormData form)
{
    QPointer<EditServerScreenWrapper> self(this);
    ProviderContainer* container = m_container;
    if (!container)
        co_return;
    const auto& state = m_server->state();
    if (!state.valueOrNull() || !*state.valueOrNull()) {
        leaveRemovedServer();
        co_return;
    }
    // Copied before the await, because the watched state may change while the store is read.
    ServerModel server = **state.valueOrNull();
    // The list shown may lag behind a removal (a sync deletes from the store
    // first); saving then would bring the server back.
    bool removed = false;
    const auto repository = container->read(serversRepositoryProvider.ref());
    // Held in the coroutine frame, so the lookup does not depend on the page that owns m_id.
    const QString id = m_id;
    try {
        const std::optional<ServerModel> stored = co_await repository->findServer(id);
        // Only a read that succeeds without finding the server sets this; after a failed read it
        // stays false, so the server is not reported as gone.
        removed = !stored;
    } catch (...) {
        // The list could not be read: the save below says so.
    }
    if (!self)
        co_return;
    if (removed) {
        leaveRemovedServer();
        co_return;
    }
    applyForm(server, form);
    auto servers = container->read(serversProvider.ref());
    const ServerFormSave outcome = co_await storeServerForm(m_screen, servers, server, form, true);
    // Any outcome other than a full save keeps the form open with the user's entries.
    if (self && outcome == ServerFormSave::saved && m_router)
        popOr(*m_router, QStringLiteral("/servers"));
}

void EditServerScreenWrapper::leaveRemovedServer()
{
    // The message goes first, because cancelling leaves the route and may take this page with it.
    if (SnackBarHost* host = SnackBarHost::of(this)) {
        SnackBar bar;
        bar.message = AppLocalizations::of(this).router_serverNotFound();
        host->showSnackBar(std::move(bar));
    }
    // Nothing names the keys imported here any more; cancelling removes them
    // and leaves the form.
    m_screen->cancel();
}

} // namespace quorvanth
