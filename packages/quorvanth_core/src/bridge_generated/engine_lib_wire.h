#pragma once

#include <pelarim/pelarim.h>

#include <QString>

namespace quorvanth::bridge {

// Looks `symbol` up in a dlopen'ed library; the error names the library.
void* lookUpSymbol(void* library, const QString& description, const char* symbol);

// The engine's exported operations and allocators, each looked up the first
// time it is used and kept for the life of the process. A missing symbol
// fails the call that needs it, and every later one, with EngineLookupError;
// the other symbols are unaffected. UI thread only.
class EngineLibWire
{
public:
    // Over a library opened with dlopen; lookup errors name `description`.
    EngineLibWire(void* library, QString description);

#define QV_WIRE_ACCESSOR(name, ...) qvlink_fn_##name name();
    QVLINK_ALLOCATORS(QV_WIRE_ACCESSOR)
    QVLINK_ASYNC_OPERATIONS(QV_WIRE_ACCESSOR)
    QVLINK_SYNC_OPERATIONS(QV_WIRE_ACCESSOR)
#undef QV_WIRE_ACCESSOR

private:
    template <class Fn> Fn resolve(Fn& slot, const char* symbol)
    {
        if (!slot)
            slot = reinterpret_cast<Fn>(lookUpSymbol(m_library, m_description, symbol));
        return slot;
    }

    void* m_library;
    QString m_description;
#define QV_WIRE_SLOT(name, ...) qvlink_fn_##name m_##name = nullptr;
    QVLINK_ALLOCATORS(QV_WIRE_SLOT)
    QVLINK_ASYNC_OPERATIONS(QV_WIRE_SLOT)
    QVLINK_SYNC_OPERATIONS(QV_WIRE_SLOT)
#undef QV_WIRE_SLOT
};

} // namespace quorvanth::bridge
