#include "features/auth/providers/auth_provider.h"

#include <QTimer>

namespace quorvanth {

AuthNotifier::AuthNotifier(QObject* parent) : StateNotifier<AuthState>(AuthState{}, parent)
{
    // No account is kept on this device yet, so the start-up check always
    // ends signed out; it reports once the work that created it has run.
    QTimer::singleShot(0, this, [this] { setStatus(AuthStatus::unauthenticated); });
}

void AuthNotifier::setStatus(AuthStatus status)
{
    if (state().status == status)
        return;
    setState(AuthState{status});
}

const Provider<AuthNotifier> authProvider("authProvider",
                                          [](ProviderContainer&) { return std::make_shared<AuthNotifier>(); });

bool isLoggedIn(ProviderContainer& container)
{
    return container.read(authProvider.ref())->state().status == AuthStatus::authenticated;
}

} // namespace quorvanth
