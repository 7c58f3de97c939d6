#pragma once

namespace quorvanth {

// The sign-in status as far as navigation cares: `unknown` lasts from start
// until the saved session has been checked.
enum class AuthStatus
{
    unknown,
    authenticated,
    unauthenticated,
};

} // namespace quorvanth
