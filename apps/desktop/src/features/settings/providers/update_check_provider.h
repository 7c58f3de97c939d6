#pragma once

#include "core/di/provider_container.h"
#include "features/settings/models/update_check.h"

namespace quorvanth {

// The settings page's "Check Now": empty until the app's updater is bound to
// it (an override of this provider), and then the button does nothing.
extern const Provider<UpdateCheckHook> updateCheckHookProvider;

} // namespace quorvanth
