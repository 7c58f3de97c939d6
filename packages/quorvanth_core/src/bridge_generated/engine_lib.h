#pragma once

#include "bridge_generated/engine_lib_api.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <memory>

namespace quorvanth::bridge {

class EngineLibApiImpl;
class EngineRuntime;

// The binding to the transfer engine. It starts uninitialised; the first
// `init` that succeeds initialises it for the rest of the process, and the
// engine library is never unloaded. Until then every operation of `api()`
// fails with EngineStateError: synchronous ones at once, asynchronous ones at
// their co_await. UI thread only.
class EngineLib
{
public:
    // The process's binding; start-up initialises it.
    static EngineLib& instance();

    // Tests make their own; the app uses instance().
    EngineLib();
    ~EngineLib();
    EngineLib(const EngineLib&) = delete;
    EngineLib& operator=(const EngineLib&) = delete;

    // Initialises the binding with one opened engine library (`externalLibrary`
    // from dlopen; null searches for libpelarim.so). Fails with EngineStateError
    // when already initialised or when the library was built from other
    // interface definitions, with EngineLookupError when it lacks a runtime
    // entry point; a failure leaves the binding uninitialised, so the next
    // candidate library can be tried.
    QCoro::Task<void> init(void* externalLibrary, QString description);

    bool isInitialised() const { return bool(m_state); }

    // The engine's operations; valid for the life of this object.
    EngineLibApi& api();

    // Receives the engine's log lines (level 0 debug, 1 info, 2 warning,
    // 3 error) on the UI thread, in the order the engine wrote them. One
    // handler per process, for every engine the process loads; an empty one
    // restores the default: warnings and errors to stderr.
    using LogHandler = std::function<void(int level, const QString& message)>;
    static void setLogHandler(LogHandler handler);

private:
    class Entry;
    struct State;

    std::unique_ptr<State> m_state;
    std::unique_ptr<Entry> m_entry;
};

} // namespace quorvanth::bridge
