/*
 * Collects the services a browser controller needs from the container, creates the controller and
 * then connects it to the settings and server notifiers. Settings and servers are handed over as
 * functions that read the state at each call, while the localizations are a pointer that has to be
 * replaced when the language changes. These functions share ownership of the notifiers, which
 * therefore live at least as long as the functions do.
 */
#include "app/wiring/browser_controller_factory.h"

#include "core/di/app_providers.h"
#include "features/auth/providers/is_logged_in_provider.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/providers/browser_providers.h"
#include "features/browser/services/file_operations_service.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/interface_language.h"
#include "shared/services/keychain_service.h"

namespace quorvanth {

BrowserController* makeBrowserController(ProviderContainer& container, std::shared_ptr<BrowserUi> ui,
                                         const QString& serverId, bool autoConnect, QObject* parent)
{
    auto settings = container.read(settingsProvider.ref());
    auto servers = container.read(serversProvider.ref());
    BrowserControllerDependencies d;
    d.connections = container.read(connectionServiceProvider.ref());
    d.connectionManager = container.read(serverConnectionManagerProvider.ref());
    d.files = container.read(fileOperationsServiceProvider.ref());
    d.transfers = container.read(transferQueueServiceProvider.ref());
    d.keychain = container.read(keychainServiceProvider.ref());
    d.previews = container.read(filePreviewServiceProvider.ref());
    d.folderAccess = container.read(folderAccessProvider.ref());
    d.privateFiles = container.read(privateCacheDirProvider.ref());
    d.clock = container.read(clockProvider.ref());
    d.ui = std::move(ui);
    d.l10n = &interfaceLocalizations(settings->state().locale);
    // A list state without a value reaches the controller as an empty list.
    d.servers = [servers] { return servers->state().valueOrNull().value_or(QList<ServerModel>()); };
    d.removeServer = [servers](QString id) { return servers->removeServer(std::move(id)); };
    d.settings = [settings] { return settings->state(); };
    // A coroutine only to fit the expected type: it sets the value and finishes without awaiting
    // anything.
    d.setDefaultDownloadPath = [settings](QString path) -> QCoro::Task<void> {
        settings->set(settings::defaultDownloadPath, std::move(path));
        co_return;
    };
    // Hands over the function itself, so the sign-in state is asked at each call and not fixed
    // here.
    d.isLoggedIn = *container.read(isLoggedInProvider.ref());
    auto* controller = new BrowserController(std::move(d), serverId, autoConnect, parent);
    // Qt calls slots in the order they were connected, so settingsChanged runs before the
    // localizations are replaced below.
    QObject::connect(settings.get(), &NotifierBase::changed, controller, &BrowserController::settingsChanged);
    // Its messages follow a change of language at once, as the page does.
    std::weak_ptr<SettingsNotifier> weakSettings = settings;
    // The function is stored in a connection of the settings notifier itself; a shared pointer in
    // it would make the notifier keep itself alive until the connection ends.
    QObject::connect(settings.get(), &NotifierBase::changed, controller, [weakSettings, controller] {
        if (const auto s = weakSettings.lock())
            controller->setLocalizations(&interfaceLocalizations(s->state().locale));
    });
    QObject::connect(servers.get(), &NotifierBase::changed, controller, &BrowserController::changed);
    return controller;
}

} // namespace quorvanth
