#pragma once

#include "core/di/provider_container.h"

#include <QString>

#include <optional>

namespace quorvanth {

class UpdateNotifier;
class UpdateService;

// The one updater service of the process, pointed at the account service's
// feed; both are built where the app wires the updater to the account
// service, the transfer queue and the settings.
extern const Provider<UpdateService> updateServiceProvider;
// The updater's state; the banner and the dialog watch it, the settings
// screen's check-now calls its checkOnRequest().
extern const Provider<UpdateNotifier> updateProvider;

// The installed tree that holds `executableDir` (its bin/), recognised by the
// marker `cmake --install` writes; nothing for a build tree.
std::optional<QString> installDirectoryOf(const QString& executableDir);

} // namespace quorvanth
