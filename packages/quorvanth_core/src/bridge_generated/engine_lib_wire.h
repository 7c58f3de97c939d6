#pragma once

#include <pelarim/pelarim.h>

#include <QString>

#include <functional>

namespace quorvanth::bridge {

// The engine's exported operations and allocators, each looked up the first
// time it is used and kept for the life of the process. A missing symbol
// fails the call that needs it, and every later one, with EngineLookupError;
// the other symbols are unaffected. UI thread only.
class EngineLibWire
{
public:
    // Returns the address of a symbol or throws EngineLookupError.
    using Lookup = std::function<void*(const char* symbol)>;

    explicit EngineLibWire(Lookup lookup);
    // Over a library opened with dlopen; lookup errors name `description`.
    static EngineLibWire fromExternalLibrary(void* library, const QString& description);

#define QV_WIRE_ACCESSOR(name, ...) qvlink_fn_##name name();
    QVLINK_ALLOCATORS(QV_WIRE_ACCESSOR)
    QVLINK_ASYNC_OPERATIONS(QV_WIRE_ACCESSOR)
    QVLINK_SYNC_OPERATIONS(QV_WIRE_ACCESSOR)
#undef QV_WIRE_ACCESSOR

private:
    template <class Fn> Fn resolve(Fn& slot, const char* symbol)
    {
        if (!slot)
            slot = reinterpret_cast<Fn>(m_lookup(symbol));
        return slot;
    }

    Lookup m_lookup;
#define QV_WIRE_SLOT(name, ...) qvlink_fn_##name m_##name = nullptr;
    QVLINK_ALLOCATORS(QV_WIRE_SLOT)
    QVLINK_ASYNC_OPERATIONS(QV_WIRE_SLOT)
    QVLINK_SYNC_OPERATIONS(QV_WIRE_SLOT)
#undef QV_WIRE_SLOT
};

// Looks `symbol` up in a dlopen'ed library; the error names the library.
void* lookUpSymbol(void* library, const QString& description, const char* symbol);

} // namespace quorvanth::bridge
