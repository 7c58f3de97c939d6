#pragma once

namespace quorvanth {

class AuthNotifier;
class SnackBarHost;

// Tells the user why they are signed out each time the account service ends
// this device's session (the account deleted on another device, a sign-out
// there, an expired sign-in): otherwise they land on Sign in without a word.
void tellWhenSignedOutByService(AuthNotifier* auth, SnackBarHost* snackBars);

} // namespace quorvanth
