#pragma once

#include "core/di/provider_container.h"

#include <functional>

namespace quorvanth {

// Asks, at the moment of the call, whether the user is signed in (the
// sign-in status is authenticated). Read, not watched, before every account
// push of a server change.
using IsLoggedIn = std::function<bool()>;
extern const Provider<IsLoggedIn> isLoggedInProvider;

} // namespace quorvanth
