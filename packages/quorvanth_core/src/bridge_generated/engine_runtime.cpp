/*
 * Binds named functions of an already loaded library to typed pointers. contentHash looks its
 * symbol up on each call, so it works right after construction, while the header's wrappers around
 * the stored pointers may be used only once resolveEntryPoints has returned without throwing.
 */
#include "bridge_generated/engine_runtime.h"

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/engine_lib_wire.h"

#include <string>

namespace quorvanth::bridge {

EngineRuntime::EngineRuntime(void* library, QString description)
    : m_library(library), m_description(std::move(description))
{
}

template <class Fn> Fn EngineRuntime::lookUp(const char* name) const
{
    const std::string symbol = std::string(QVLINK_SYMBOL_PREFIX) + name;
    try {
        // Nothing checks that Fn matches the symbol's real signature, so a name and its function
        // type must be changed together.
        return reinterpret_cast<Fn>(lookUpSymbol(m_library, m_description, symbol.c_str()));
    } catch (const EngineLookupError& e) {
        throw EngineLookupError(std::string(e.what()) +
                                " (the engine library may not have been loaded correctly)");
    }
}

std::int32_t EngineRuntime::contentHash() const
{
    return lookUp<qvlink_fn_content_hash>("content_hash")();
}

void EngineRuntime::resolveEntryPoints()
{
    m_storePostFn = lookUp<qvlink_fn_store_post_fn>("store_post_fn");
    m_storeLogFn = lookUp<qvlink_fn_store_log_fn>("store_log_fn");
    m_initMessaging = lookUp<qvlink_fn_init_messaging>("init_messaging");
    m_releaseSyncReply = lookUp<qvlink_fn_release_sync_reply>("release_sync_reply");
    m_newShutdownCallback = lookUp<qvlink_fn_new_shutdown_callback>("new_shutdown_callback");
}

} // namespace quorvanth::bridge
