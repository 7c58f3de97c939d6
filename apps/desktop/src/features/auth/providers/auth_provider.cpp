#include "features/auth/providers/auth_provider.h"

#include "features/auth/providers/account_service_providers.h"
#include "features/auth/services/api_service.h"
#include "features/auth/services/sync_service.h"
#include "shared/services/encryption_service.h"

#include <QPromise>
#include <QTimer>

namespace quorvanth {

std::optional<QString> AuthState::email() const
{
    if (!user || !user->is_object())
        return std::nullopt;
    auto it = user->find("email");
    if (it == user->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

AuthState AuthState::signedOut()
{
    AuthState s;
    s.status = AuthStatus::unauthenticated;
    return s;
}

struct AuthNotifier::Private
{
    Dependencies deps;
    std::shared_ptr<QPromise<void>> initDone = std::make_shared<QPromise<void>>();
};

AuthNotifier::AuthNotifier(Dependencies deps, QObject* parent)
    : StateNotifier<AuthState>(AuthState{}, parent), d(std::make_shared<Private>())
{
    d->deps = std::move(deps);
    d->initDone->start();
    QTimer::singleShot(0, this, [this] {
        setState(AuthState::signedOut());
        d->initDone->finish();
    });
}

AuthNotifier::AuthNotifier(AuthState initial, QObject* parent)
    : StateNotifier<AuthState>(std::move(initial), parent), d(std::make_shared<Private>())
{
    d->initDone->start();
    d->initDone->finish();
}

AuthNotifier::~AuthNotifier() = default;

QFuture<void> AuthNotifier::initialized() const
{
    return d->initDone->future();
}

QCoro::Task<bool> AuthNotifier::login(QString, QString)
{
    co_return false;
}

QCoro::Task<bool> AuthNotifier::registerAccount(QString, std::optional<QString>, QString)
{
    co_return false;
}

QCoro::Task<bool> AuthNotifier::recoverWithKey(QString, QString, QString)
{
    co_return false;
}

QCoro::Task<bool> AuthNotifier::changePassword(QString, QString)
{
    co_return false;
}

QCoro::Task<bool> AuthNotifier::requestPasswordReset(QString)
{
    co_return true;
}

QCoro::Task<std::optional<QString>> AuthNotifier::setupRecoveryKey()
{
    co_return std::nullopt;
}

QCoro::Task<SyncResult> AuthNotifier::syncNow()
{
    co_return SyncResult{};
}

QCoro::Task<void> AuthNotifier::logout()
{
    setState(AuthState::signedOut());
    co_return;
}

QCoro::Task<void> AuthNotifier::refreshUser()
{
    co_return;
}

QCoro::Task<bool> AuthNotifier::deleteAccount(QString)
{
    co_return false;
}

void AuthNotifier::clearError()
{
    if (state().error)
        setState(state().copyWith());
}

const Provider<AuthNotifier> authProvider("authProvider", [](ProviderContainer& c) {
    AuthNotifier::Dependencies deps;
    deps.api = c.read(apiServiceProvider.ref());
    deps.sync = c.read(syncServiceProvider.ref());
    deps.encryption = c.read(encryptionServiceProvider.ref());
    return std::make_shared<AuthNotifier>(std::move(deps));
});

bool isLoggedIn(ProviderContainer& container)
{
    return container.read(authProvider.ref())->state().status == AuthStatus::authenticated;
}

} // namespace quorvanth
