/*
 * Resolves native functions by name with dlsym and defines one accessor for each entry of the
 * engine's operation and allocator lists. An accessor returns its cached pointer, or looks the
 * symbol up on first use and throws if it is missing.
 */
#include "bridge_generated/engine_lib_wire.h"

#include "bridge_generated/engine_errors.h"

#include <dlfcn.h>

#include <string>

namespace quorvanth::bridge {

void* lookUpSymbol(void* library, const QString& description, const char* symbol)
{
    // Clears any older error, so that the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(library, symbol);
    if (address)
        return address;
    // May be null when the symbol exists but its address is null, hence the fallback text.
    const char* reason = dlerror();
    throw EngineLookupError(std::string("Failed to look up symbol '") + symbol + "' in " +
                            description.toStdString() + ": " + (reason ? reason : "no such symbol"));
}

// Stores the handle without closing it later; the library has to stay loaded while the cached
// pointers are in use.
EngineLibWire::EngineLibWire(void* library, QString description)
    : m_library(library), m_description(std::move(description))
{
}

#define QV_WIRE_ALLOCATOR(name, ...)                                                                         \
    qvlink_fn_##name EngineLibWire::name()                                                                   \
    {                                                                                                        \
        return resolve(m_##name, QVLINK_SYMBOL_PREFIX #name);                                                \
    }
#define QV_WIRE_OPERATION(name, ...)                                                                         \
    qvlink_fn_##name EngineLibWire::name()                                                                   \
    {                                                                                                        \
        return resolve(m_##name, QVLINK_OPERATION_SYMBOL(name));                                             \
    }
// The header expands the same lists into declarations and slots, so the three stay in step.
QVLINK_ALLOCATORS(QV_WIRE_ALLOCATOR)
QVLINK_ASYNC_OPERATIONS(QV_WIRE_OPERATION)
QVLINK_SYNC_OPERATIONS(QV_WIRE_OPERATION)
#undef QV_WIRE_ALLOCATOR
#undef QV_WIRE_OPERATION

} // namespace quorvanth::bridge
