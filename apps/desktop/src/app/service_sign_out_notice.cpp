/*
 * Shows a snack bar when the notifier reports a sign-out by the service, checking once at the call
 * and again on each change, with a shared flag that stops repeats.
 */
#include "app/service_sign_out_notice.h"

#include "core/layout/snack_bar_host.h"
#include "features/auth/providers/auth_provider.h"
#include "l10n/app_localizations.h"

#include <QPointer>

#include <chrono>
#include <memory>

namespace quorvanth {

void tellWhenSignedOutByService(AuthNotifier* auth, SnackBarHost* snackBars)
{
    if (!auth || !snackBars)
        return;
    QPointer<AuthNotifier> watched(auth);
    QPointer<SnackBarHost> bars(snackBars);
    // Told once per such sign-out: the flag stays up until the next sign-in.
    auto told = std::make_shared<bool>(false);
    auto tell = [watched, bars, told] {
        if (!watched || !bars)
            return;
        const bool signedOut = watched->wasSignedOutByService();
        if (signedOut && !*told) {
            SnackBar bar;
            bar.message = AppLocalizations::of(bars).app_signedOutByService();
            bar.duration = std::chrono::seconds(15); // a sentence worth reading
            bars->showSnackBar(std::move(bar));
        }
        *told = signedOut;
    };
    // Catches a sign-out that happened before the connection below exists, for which changed may
    // not fire again.
    tell();
    // With snackBars as the context object, the connection ends when either side is destroyed.
    QObject::connect(auth, &NotifierBase::changed, snackBars, tell);
}

} // namespace quorvanth
