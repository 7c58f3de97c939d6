#pragma once

#include "features/servers/widgets/tinted_box.h"

#include <functional>

namespace quorvanth {

// Offers an account to those without one, so that their servers sync:
// "Sign in" and "Create account" hand over to the caller.
class AccountPromoBanner : public TintedBox
{
    Q_OBJECT
public:
    AccountPromoBanner(std::function<void()> onSignIn, std::function<void()> onCreateAccount,
                       QWidget* parent = nullptr);
};

} // namespace quorvanth
