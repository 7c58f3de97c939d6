#pragma once

#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "features/auth/models/auth_status.h"

namespace quorvanth {

struct AuthState
{
    AuthStatus status = AuthStatus::unknown;
    bool operator==(const AuthState&) const = default;
};

// The sign-in state. Its status is unknown until the saved session has been
// checked after start-up.
class AuthNotifier : public StateNotifier<AuthState>
{
    Q_OBJECT
public:
    explicit AuthNotifier(QObject* parent = nullptr);

protected:
    void setStatus(AuthStatus status);
};

extern const Provider<AuthNotifier> authProvider;

// True exactly while the status is authenticated.
bool isLoggedIn(ProviderContainer& container);

} // namespace quorvanth
