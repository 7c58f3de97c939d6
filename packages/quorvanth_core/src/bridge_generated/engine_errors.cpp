/*
 * Holds the one message shared by all calls made before initialisation.
 */
#include "bridge_generated/engine_errors.h"

namespace quorvanth::bridge {

const char* const kNotInitialisedMessage =
    "The engine binding is not initialised: await EngineLib::init before calling an engine operation";

} // namespace quorvanth::bridge
