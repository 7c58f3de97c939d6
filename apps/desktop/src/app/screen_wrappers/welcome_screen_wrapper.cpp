#include "app/screen_wrappers/welcome_screen_wrapper.h"

#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "features/onboarding/views/welcome_screen.h"

#include <QVBoxLayout>

namespace quorvanth {

namespace {
const QString kLogin = QStringLiteral("/login");
const QString kAddServer = QStringLiteral("/servers/add");
} // namespace

QString WelcomeScreenWrapper::getStartedLocation(bool isLoggedIn)
{
    return isLoggedIn ? kAddServer : kLogin;
}

WelcomeScreenWrapper::WelcomeScreenWrapper(Router* router, std::function<bool()> isLoggedIn, QWidget* parent)
    : QWidget(parent), m_router(router), m_isLoggedIn(std::move(isLoggedIn))
{
    auto goTo = [this](const QString& location) {
        if (m_router)
            goOrPush(*m_router, location);
    };
    auto* screen =
        new WelcomeScreen([this, goTo] { goTo(getStartedLocation(m_isLoggedIn && m_isLoggedIn())); },
                          [goTo] { goTo(kLogin); }, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
}

} // namespace quorvanth
