#pragma once

#include "core/di/provider_container.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/views/node_js_dashboard.h"

#include <QString>

namespace quorvanth {

// What a Node.js notifier of `serverId` works with: the container's Node.js
// service and its server connection.
NodeJsContext nodeJsContextFor(ProviderContainer& container, const QString& serverId);

// What the Node.js views call, from the container's providers: the process
// actions, the log of a process, and the dashboard's state of `serverId`.
// Once the container is gone the actions are none and the rest is not called.
ProcessActionsSource processActionsOf(ProviderContainer& container);
ProcessLogsSource processLogsOf(ProviderContainer& container);
NodeJsDashboard::Sources nodeJsDashboardSources(ProviderContainer& container, const QString& serverId);

} // namespace quorvanth
