#pragma once

#include <functional>

namespace quorvanth {

class AuthNotifier;
class SnackBarHost;

// Tells the user once, when the start's sign-in state is known, why they are
// signed out when the secure store's key sat in a keyring that stayed locked
// (its prompt cancelled): otherwise they land on the welcome screen signed out
// without a word. `keyWasUnavailable` is asked only then, once the store has
// been opened by the restore of the session.
void tellWhenKeyringSignedOut(AuthNotifier* auth, SnackBarHost* snackBars,
                              std::function<bool()> keyWasUnavailable);

} // namespace quorvanth
