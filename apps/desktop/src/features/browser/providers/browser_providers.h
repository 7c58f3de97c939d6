#pragma once

#include "core/di/provider_container.h"

namespace quorvanth {

class FilePreviewService;
class FolderAccess;
class PrivateCacheDir;

// The per-user private directory for previews, edit and new-file copies.
extern const Provider<PrivateCacheDir> privateCacheDirProvider;
extern const Provider<FilePreviewService> filePreviewServiceProvider;
// Over the "settings" box, which start-up opens first; built where the app
// wires the browser to the settings.
extern const Provider<FolderAccess> folderAccessProvider;

} // namespace quorvanth
