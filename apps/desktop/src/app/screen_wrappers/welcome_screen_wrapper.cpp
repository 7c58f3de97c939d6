/*
 * Builds the welcome screen in a layout without margins and turns its two callbacks into
 * navigation through one helper, which does nothing once the router is gone.
 */
#include "app/screen_wrappers/welcome_screen_wrapper.h"

#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "features/onboarding/views/welcome_screen.h"

#include <QVBoxLayout>

namespace quorvanth {

QString WelcomeScreenWrapper::getStartedLocation(bool isLoggedIn)
{
    return isLoggedIn ? kAddServerPath : kLoginPath;
}

WelcomeScreenWrapper::WelcomeScreenWrapper(Router* router, std::function<bool()> isLoggedIn, QWidget* parent)
    : QWidget(parent), m_router(router), m_isLoggedIn(std::move(isLoggedIn))
{
    auto goTo = [this](const QString& location) {
        if (m_router)
            goOrPush(*m_router, location);
    };
    // An empty isLoggedIn function counts as signed out, so the button then leads to kLoginPath
    // instead of throwing std::bad_function_call.
    auto* screen =
        new WelcomeScreen([this, goTo] { goTo(getStartedLocation(m_isLoggedIn && m_isLoggedIn())); },
                          [goTo] { goTo(kLoginPath); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
}

} // namespace quorvanth
