/*
 * Supplies the shared update-check hook, default-constructed when the container first needs it.
 */
#include "features/settings/providers/update_check_provider.h"

namespace quorvanth {

const Provider<UpdateCheckHook> updateCheckHookProvider("updateCheckHookProvider", [](ProviderContainer&) {
    return std::make_shared<UpdateCheckHook>();
});

} // namespace quorvanth
