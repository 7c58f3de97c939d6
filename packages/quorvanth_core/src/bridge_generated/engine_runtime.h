#pragma once

#include <pelarim/pelarim.h>

#include <QString>

#include <cstdint>

namespace quorvanth::bridge {

// The runtime entry points of one loaded engine library: the build-consistency
// value, the post- and log-function registrations, the start of the engine's messaging,
// the release of synchronous replies and the shutdown callback. A missing entry
// point is an EngineLookupError naming the library.
class EngineRuntime
{
public:
    EngineRuntime(void* library, QString description);

    const QString& description() const { return m_description; }

    // The engine's build-consistency value.
    std::int32_t contentHash() const;
    // Looks up every other entry point, so that a missing one fails before the
    // engine is told anything.
    void resolveEntryPoints();

    void storePostFunction(qvlink_post_fn post) const { m_storePostFn(post); }
    void storeLogFunction(qvlink_log_fn log) const { m_storeLogFn(log); }
    std::int32_t initMessaging() const { return m_initMessaging(); }
    qvlink_shutdown_fn newShutdownCallback() const { return m_newShutdownCallback(); }
    void releaseSyncReply(qvlink_sync_reply* reply) const { m_releaseSyncReply(reply); }

private:
    template <class Fn> Fn lookUp(const char* name) const;

    void* m_library;
    QString m_description;
    qvlink_fn_store_post_fn m_storePostFn = nullptr;
    qvlink_fn_store_log_fn m_storeLogFn = nullptr;
    qvlink_fn_init_messaging m_initMessaging = nullptr;
    qvlink_fn_release_sync_reply m_releaseSyncReply = nullptr;
    qvlink_fn_new_shutdown_callback m_newShutdownCallback = nullptr;
};

} // namespace quorvanth::bridge
