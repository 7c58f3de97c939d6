#pragma once

#include "features/settings/models/update_check.h"

namespace quorvanth {

class ProviderContainer;

// The settings page's "Check Now" on the app's updater: a check on request
// that joins a running one and answers its outcome; a failed check clears the
// updater's error, as the settings page reports it itself.
UpdateCheckHook updateCheckHookFor(ProviderContainer& container);

} // namespace quorvanth
