#pragma once

#include "features/auth/providers/auth_provider.h"

namespace quorvanth::testing {

// Signed in, as the account sign-in would leave it.
class SignedInNotifier : public AuthNotifier
{
public:
    SignedInNotifier()
        : AuthNotifier(AuthState::signedOut().copyWith().status(AuthStatus::authenticated).build())
    {
    }
};

} // namespace quorvanth::testing
