/*
 * Wires the router together from the sign-in notifier, the screens and the loader of saved server
 * ids. The screens provider maps route names to builders that look up the router only when a page
 * is built, while the router's provider reads those screens first to make its table. The redirect
 * reads the current sign-in status and may ask for the server ids. Once the router exists, a
 * trigger that it owns listens for status changes and makes it evaluate the redirect again.
 */
#include "app/router/app_router_provider.h"

#include "app/router/app_route_table.h"
#include "app/router/auth_refresh_trigger.h"
#include "app/router/error_screen.h"
#include "app/router/splash_screen.h"
#include "app/screen_wrappers/account_screen_wrappers.h"
#include "app/screen_wrappers/add_server_screen_wrapper.h"
#include "app/screen_wrappers/edit_server_screen_wrapper.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "app/screen_wrappers/node_js_dashboard_wrapper.h"
#include "app/screen_wrappers/servers_list_screen_wrapper.h"
#include "app/screen_wrappers/settings_screen_wrapper.h"
#include "app/screen_wrappers/transfers_screen_wrapper.h"
#include "app/screen_wrappers/welcome_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/di/notifier.h"
#include "core/router/app_routes.h"
#include "core/router/router.h"
#include "features/auth/providers/auth_provider.h"
#include "features/servers/repositories/servers_repository.h"

#include <QPointer>

#include <stdexcept>
#include <type_traits>

namespace quorvanth {

namespace {

// The repository is taken by value, so the coroutine's frame keeps it alive while the list is
// loading. A failure of the repository passes on to whoever awaits the task.
QCoro::Task<QStringList> savedServerIds(std::shared_ptr<ServersRepository> repository)
{
    QStringList ids;
    for (const ServerModel& server : co_await repository->getAllServers())
        ids << server.id;
    co_return ids;
}

} // namespace

// Reading the router directly in this function would run in a circle, because the router's
// provider reads this one while it is being created. The builders that need the container hold it
// through a QPointer and return no page once it has gone.
const Provider<QHash<QString, PageBuilder>>
    appScreensProvider("appScreensProvider", [](ProviderContainer& c) {
        auto screens = std::make_shared<QHash<QString, PageBuilder>>();
        // Pages are built by the router's view, after the router exists, so a
        // wrapper may read it.
        QPointer<ProviderContainer> container(&c);
        screens->insert(AppRouteNames::splash, [](const RouteMatch&) { return new SplashScreen; });
        // The sign-in check is handed over as a function, so it is answered when the wrapper asks
        // and not fixed when the page is built. It answers false once the container has gone.
        screens->insert(AppRouteNames::home, [container](const RouteMatch&) -> QWidget* {
            if (!container)
                return nullptr;
            auto router = container->read(appRouterProvider.ref());
            return new WelcomeScreenWrapper(router.get(),
                                            [container] { return container && isLoggedIn(*container); });
        });
        // The router keeps signed-out users away from these routes.
        screens->insert(AppRouteNames::servers, [container](const RouteMatch&) -> QWidget* {
            if (!container)
                return nullptr;
            return new ServersListScreenWrapper(container, container->read(appRouterProvider.ref()).get());
        });
        screens->insert(AppRouteNames::addServer, [container](const RouteMatch&) -> QWidget* {
            if (!container)
                return nullptr;
            return new AddServerScreenWrapper(container, container->read(appRouterProvider.ref()).get());
        });
        // The parameter name must match the ":id" placeholder in the route table's ":id/edit".
        screens->insert(AppRouteNames::editServer, [container](const RouteMatch& match) -> QWidget* {
            if (!container)
                return nullptr;
            return new EditServerScreenWrapper(container, container->read(appRouterProvider.ref()).get(),
                                               match.pathParameter(QStringLiteral("id")));
        });
        // The server comes from the path, the connect choice from the whole location, so a start
        // location ending in "?autoConnect=false" still carries that choice here.
        screens->insert(AppRouteNames::browser, [container](const RouteMatch& match) -> QWidget* {
            if (!container)
                return nullptr;
            return new FileBrowserScreenWrapper(container, container->read(appRouterProvider.ref()).get(),
                                                match.pathParameter(QStringLiteral("serverId")),
                                                AppRoutes::autoConnect(match.location));
        });
        screens->insert(AppRouteNames::nodejs, [container](const RouteMatch& match) -> QWidget* {
            if (!container)
                return nullptr;
            return new NodeJsDashboardWrapper(container, container->read(appRouterProvider.ref()).get(),
                                              match.pathParameter(QStringLiteral("serverId")));
        });
        screens->insert(AppRouteNames::transfers, [container](const RouteMatch&) -> QWidget* {
            if (!container)
                return nullptr;
            return new TransfersScreenWrapper(container, container->read(appRouterProvider.ref()).get());
        });
        // The account screens, each built with the container and the router.
        auto account = [container]<class Wrapper>(std::type_identity<Wrapper>) {
            // The argument carries only a type: passing `std::type_identity<LoginScreenWrapper>{}`
            // gives a builder that creates a LoginScreenWrapper. Just the container and the router
            // are passed, so further constructor parameters of a wrapper need defaults.
            return [container](const RouteMatch&) -> QWidget* {
                if (!container)
                    return nullptr;
                auto router = container->read(appRouterProvider.ref());
                return new Wrapper(*container, router.get());
            };
        };
        screens->insert(AppRouteNames::login, account(std::type_identity<LoginScreenWrapper>{}));
        screens->insert(AppRouteNames::registration, account(std::type_identity<RegisterScreenWrapper>{}));
        screens->insert(AppRouteNames::forgotPassword,
                        account(std::type_identity<ForgotPasswordScreenWrapper>{}));
        screens->insert(AppRouteNames::recoverWithKey,
                        account(std::type_identity<RecoverWithKeyScreenWrapper>{}));
        screens->insert(AppRouteNames::recoveryKeySetup,
                        account(std::type_identity<RecoveryKeySetupScreenWrapper>{}));
        screens->insert(AppRouteNames::changePassword,
                        account(std::type_identity<ChangePasswordScreenWrapper>{}));
        // The options are computed anew from the container each time the page is built.
        screens->insert(AppRouteNames::settings, [container](const RouteMatch&) -> QWidget* {
            if (!container)
                return nullptr;
            return new SettingsScreenWrapper(*container, container->read(appRouterProvider.ref()).get(),
                                             SettingsScreenWrapper::appOptions(*container));
        });
        return screens;
    });

const Provider<ServerIdsLoader> serverIdsLoaderProvider("serverIdsLoaderProvider", [](ProviderContainer& c) {
    QPointer<ProviderContainer> container(&c);
    // This lambda is not a coroutine itself: with the container gone it throws from the call,
    // while a failed read is thrown from the returned task. A caller that handles failures has to
    // cover both the call and the await.
    return std::make_shared<ServerIdsLoader>([container]() -> QCoro::Task<QStringList> {
        if (!container)
            throw std::logic_error("the app is shutting down");
        return savedServerIds(container->read(serversRepositoryProvider.ref()));
    });
});

const Provider<Router> appRouterProvider("appRouterProvider", [](ProviderContainer& c) {
    auto auth = c.read(authProvider.ref());
    auto screens = c.read(appScreensProvider.ref());
    auto loadIds = c.read(serverIdsLoaderProvider.ref());

    // The error page's button goes home; it needs the router it belongs to.
    auto routerSlot = std::make_shared<QPointer<Router>>();
    // This builder goes into the configuration before there is a router, so it shares a slot that
    // is filled after construction. While the slot is empty, or once the router has been
    // destroyed, pressing the button does nothing.
    ErrorPageBuilder errorPage = [routerSlot](const QString& error) -> QWidget* {
        return new ErrorScreen(error, [routerSlot] {
            if (*routerSlot)
                (*routerSlot)->go(QStringLiteral("/"));
        });
    };

    RouterConfig config;
    // The same error page serves routes that have no screen and, through the next line, the
    // router's own errors.
    config.routes = appRouteTable(*screens, errorPage);
    config.errorPageBuilder = errorPage;
    // Held weakly, so the router's redirect does not keep the notifier alive; after its release
    // the status reads as unknown.
    std::weak_ptr<AuthNotifier> weakAuth = auth;
    config.redirect = makeAppRedirect(
        [weakAuth] {
            auto a = weakAuth.lock();
            return a ? a->state().status : AuthStatus::unknown;
        },
        *loadIds);
    auto router = std::make_shared<Router>(std::move(config));
    *routerSlot = router.get();

    // The trigger is a child of the router and is destroyed with it. It starts from the present
    // status, so a first report of that same status causes no refresh.
    auto* trigger = new AuthRefreshTrigger(router.get(), auth->state().status, router.get());
    followSelection(
        auth.get(), trigger, [](const AuthState& s) { return s.status; },
        [trigger](AuthStatus status) { trigger->setStatus(status); });
    return router;
});

} // namespace quorvanth
