#include "features/browser/providers/browser_providers.h"

#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/settings/repositories/settings_box.h"

namespace quorvanth {

const Provider<PrivateCacheDir> privateCacheDirProvider("privateCacheDirProvider", [](ProviderContainer& c) {
    return std::make_shared<PrivateCacheDir>(PrivateCacheDir::defaultRoot(), c.read(clockProvider.ref()));
});

const Provider<FilePreviewService>
    filePreviewServiceProvider("filePreviewServiceProvider", [](ProviderContainer& c) {
        return std::make_shared<FilePreviewService>(c.read(fileOperationsServiceProvider.ref()),
                                                    c.read(privateCacheDirProvider.ref()));
    });

const Provider<FolderAccess> folderAccessProvider("folderAccessProvider", [](ProviderContainer& c) {
    auto store = c.read(boxStoreProvider.ref());
    return std::make_shared<FolderAccess>(
        std::make_shared<FolderAccessBackend>(),
        std::shared_ptr<KeyValueBox>(store, &store->box(QLatin1String(SettingsBox::name))), c.read(clockProvider.ref()));
});

} // namespace quorvanth
