#pragma once

#include "core/di/provider_container.h"
#include "features/nodejs/providers/node_js_providers.h"

#include <QString>

namespace quorvanth {

// What a Node.js notifier of `serverId` works with: the container's Node.js
// service and its server connection.
NodeJsContext nodeJsContextFor(ProviderContainer& container, const QString& serverId);

} // namespace quorvanth
