/*
 * Defines how the private cache directory and the file preview service are built. Each takes what
 * it needs from the container: the directory gets the clock, and the preview service gets the file
 * operations and the directory of the first provider.
 */
#include "features/browser/providers/browser_providers.h"

#include "core/di/app_providers.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/private_cache_dir.h"

namespace quorvanth {

const Provider<PrivateCacheDir> privateCacheDirProvider("privateCacheDirProvider", [](ProviderContainer& c) {
    return std::make_shared<PrivateCacheDir>(PrivateCacheDir::defaultRoot(), c.read(clockProvider.ref()));
});

const Provider<FilePreviewService>
    filePreviewServiceProvider("filePreviewServiceProvider", [](ProviderContainer& c) {
        return std::make_shared<FilePreviewService>(c.read(fileOperationsServiceProvider.ref()),
                                                    c.read(privateCacheDirProvider.ref()));
    });

} // namespace quorvanth
