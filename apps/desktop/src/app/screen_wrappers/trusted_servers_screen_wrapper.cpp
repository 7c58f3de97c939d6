/*
 * Hosts the trusted-servers screen and forwards its load, forget and forget-all requests to the
 * trusted hosts service, which is looked up again for each request.
 */
#include "app/screen_wrappers/trusted_servers_screen_wrapper.h"

#include "features/servers/services/trusted_hosts_service.h"
#include "features/servers/views/trusted_servers_screen.h"

#include <QVBoxLayout>

#include <stdexcept>

namespace quorvanth {

namespace {

// Turns the weak pointer into a strong one for a single request. If the service has gone it
// throws, so callers never receive null.
std::shared_ptr<TrustedHostsService> service(const std::weak_ptr<TrustedHostsService>& weak)
{
    auto trusted = weak.lock();
    if (!trusted)
        throw std::logic_error("the app is shutting down");
    return trusted;
}

} // namespace

TrustedServersScreenWrapper::TrustedServersScreenWrapper(ProviderContainer* container,
                                                         std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("trustedServersScreenWrapper"));
    // Held weakly so that the callbacks stored in the screen do not prolong the service's life.
    std::weak_ptr<TrustedHostsService> trusted = container->read(trustedHostsServiceProvider.ref());
    TrustedServersScreen::Params params;
    params.load = [trusted] { return service(trusted)->all(); };
    params.forget = [trusted](TrustKind kind, QString host, int port) {
        return service(trusted)->forget(kind, std::move(host), port);
    };
    params.forgetAll = [trusted] { return service(trusted)->forgetAll(); };
    params.onBack = std::move(onBack);
    m_screen = new TrustedServersScreen(std::move(params), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
}

} // namespace quorvanth
