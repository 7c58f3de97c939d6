#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvanth {

class Router;

// The route "/" : the welcome screen with its two ways on. "Get started"
// reads the sign-in state when pressed: a signed-in user goes to add a
// server, anybody else to sign in; "Sign in" always goes to sign in.
class WelcomeScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    WelcomeScreenWrapper(Router* router, std::function<bool()> isLoggedIn, QWidget* parent = nullptr);

    // Where "Get started" leads for a sign-in state.
    static QString getStartedLocation(bool isLoggedIn);

private:
    QPointer<Router> m_router;
    std::function<bool()> m_isLoggedIn;
};

} // namespace quorvanth
