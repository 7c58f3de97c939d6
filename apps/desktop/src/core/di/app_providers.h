#pragma once

#include "core/di/provider_container.h"

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class KeyValueBox;
class KeyValueBoxStore;
class Clock;
class TimerSource;

// The engine's operations, the only way features reach the engine. Start-up
// gives the process's binding (and routes the engine's log lines into the
// app's log), tests a FakeEngineApi; without either a read fails.
extern const Provider<bridge::EngineLibApi> engineApiProvider;
// True unless start-up overrides it with the outcome of loading the engine.
extern const Provider<bool> engineAvailableProvider;
// The box store opened by start-up; start-up overrides it with the store it
// initialised. Its default opens the store in the platform's box directory.
extern const Provider<KeyValueBoxStore> boxStoreProvider;
// The named box, opened when it is not open yet. Released when unwatched;
// the box itself stays open.
extern const FamilyProvider<KeyValueBox, QString> keyValueBoxProvider;
// Time and timers; tests override them with a manual clock.
extern const Provider<Clock> clockProvider;
extern const Provider<TimerSource> timerSourceProvider;

} // namespace quorvanth
