#pragma once

#include "core/di/provider_container.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quorvanth {

class BrowserController;
class BrowserUi;

// A browser controller for one server, wired to the container's services
// (servers, transfers, settings, the account's sign-in) and following the
// settings; owned by `parent` (the browser's view).
BrowserController* makeBrowserController(ProviderContainer& container, std::shared_ptr<BrowserUi> ui,
                                         const QString& serverId, bool autoConnect, QObject* parent);

} // namespace quorvanth
