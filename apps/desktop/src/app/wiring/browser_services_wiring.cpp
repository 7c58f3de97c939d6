/*
 * Defines how the container builds the browser's file operations, from the connection manager and
 * the engine, and its folder access, from a backend, a stored box and the clock.
 */
#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "features/browser/providers/browser_providers.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/settings/repositories/settings_box.h"

namespace quorvanth {

// The browser's file operations run on the current server connection.
const Provider<FileOperationsService>
    fileOperationsServiceProvider("fileOperationsServiceProvider", [](ProviderContainer& c) {
        // Passes the manager and not one connection, so the service can ask for the connection in
        // place at the time.
        return std::make_shared<FileOperationsService>(c.read(serverConnectionManagerProvider.ref()),
                                                       c.read(engineApiProvider.ref()));
    });

// The granted folders are kept in the settings box.
const Provider<FolderAccess> folderAccessProvider("folderAccessProvider", [](ProviderContainer& c) {
    // The shared pointer made from this store points at the box but owns the store, which keeps
    // the store alive as long as the folder access holds its box.
    auto store = c.read(boxStoreProvider.ref());
    return std::make_shared<FolderAccess>(
        std::make_shared<FolderAccessBackend>(),
        std::shared_ptr<KeyValueBox>(store, &store->box(QLatin1String(SettingsBox::name))),
        c.read(clockProvider.ref()));
});

} // namespace quorvanth
