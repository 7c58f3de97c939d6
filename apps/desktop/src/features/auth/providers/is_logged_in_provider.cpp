/*
 * Asks the container afresh at each call whether the user is signed in, and answers false once the
 * container is gone.
 */
#include "features/auth/providers/is_logged_in_provider.h"

#include "features/auth/providers/auth_provider.h"

#include <QPointer>

namespace quorvanth {

const Provider<IsLoggedIn> isLoggedInProvider("isLoggedInProvider", [](ProviderContainer& c) {
    QPointer<ProviderContainer> container(&c);
    return std::make_shared<IsLoggedIn>([container] { return container && isLoggedIn(*container); });
});

} // namespace quorvanth
