#pragma once

#include "shared/models/trust_challenge.h"

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace quorvanth {

class QVDialog;

// Asks whether to trust a server identity the engine did not accept. For a
// changed identity the safe answer, Cancel, is the prominent button.
class TrustPromptDialog
{
public:
    // Stores the accepted identity (and tells the engine); throws on failure.
    using Store = std::function<QCoro::Task<void>(TrustChallenge)>;

    // Shows the dialog modally over `context`'s window; a tap outside does not
    // close it. True once the user accepted and `store` completed; false for
    // Cancel or any other close. A failing store leaves the dialog open with
    // the error shown, so the user can try again or cancel.
    static QCoro::Task<bool> show(QWidget* context, TrustChallenge challenge, Store store);

    // The dialog itself, for show() and for tests that drive it.
    static QVDialog* build(QWidget* context, const TrustChallenge& challenge, Store store);
};

} // namespace quorvanth
