#pragma once

#include "core/di/provider_container.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quorvanth {

class BrowserController;
class BrowserUi;
class FilePreviewService;
class FolderAccess;
class PrivateCacheDir;

// The per-user private directory for previews, edit and new-file copies.
extern const Provider<PrivateCacheDir> privateCacheDirProvider;
extern const Provider<FilePreviewService> filePreviewServiceProvider;
// Over the "settings" box, which start-up opens first.
extern const Provider<FolderAccess> folderAccessProvider;

// A browser controller for one server, wired to the container's services and
// following the settings; owned by `parent` (the browser's view).
BrowserController* makeBrowserController(ProviderContainer& container, std::shared_ptr<BrowserUi> ui,
                                         const QString& serverId, bool autoConnect, QObject* parent);

} // namespace quorvanth
