/*
 * Shows one snack bar when the first known sign-in state is signed out and the keyring check
 * reports a missing key. If the state is already known the decision falls at once; otherwise a
 * connection waits for it and then removes itself. Either way the same check runs a single time
 * per call.
 */
#include "app/keyring_sign_out_notice.h"

#include "core/layout/snack_bar_host.h"
#include "features/auth/providers/auth_provider.h"
#include "l10n/app_localizations.h"

#include <QPointer>

#include <chrono>
#include <memory>

namespace quorvanth {

namespace {

void tellIfSignedOut(AuthStatus status, SnackBarHost* snackBars,
                     const std::function<bool()>& keyWasUnavailable)
{
    // The order matters: the keyring is asked last, only for a signed-out state, and an empty
    // function counts as no.
    if (status != AuthStatus::unauthenticated || !keyWasUnavailable || !keyWasUnavailable())
        return;
    SnackBar bar;
    bar.message = AppLocalizations::of(snackBars).app_signedOutKeyringUnavailable();
    bar.duration = std::chrono::seconds(15); // a sentence worth reading
    snackBars->showSnackBar(std::move(bar));
}

} // namespace

void tellWhenKeyringSignedOut(AuthNotifier* auth, SnackBarHost* snackBars,
                              std::function<bool()> keyWasUnavailable)
{
    if (!auth || !snackBars)
        return;
    if (auth->state().status != AuthStatus::unknown) {
        tellIfSignedOut(auth->state().status, snackBars, keyWasUnavailable);
        return;
    }
    // Decided once, on the first known state; later sign-outs are the user's own.
    auto connection = std::make_shared<QMetaObject::Connection>();
    QPointer<AuthNotifier> watched(auth);
    *connection = QObject::connect(auth, &NotifierBase::changed, snackBars,
                                   [watched, snackBars, keyWasUnavailable, connection] {
                                       if (!watched || watched->state().status == AuthStatus::unknown)
                                           return;
                                       // The handle is shared because connect returns it only
                                       // after the lambda has captured its copy. Disconnecting
                                       // comes before the notice, so a further change cannot show
                                       // it twice.
                                       QObject::disconnect(*connection);
                                       tellIfSignedOut(watched->state().status, snackBars, keyWasUnavailable);
                                   });
}

} // namespace quorvanth
