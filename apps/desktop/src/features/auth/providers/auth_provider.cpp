/*
 * Runs the account session as coroutines that publish their progress as new AuthState values. The
 * sign-in flows get the keys ready, have the service accept them, save the email and sync, and
 * only then does signedIn() report the session as authenticated. Changes go through copyWith(),
 * which drops the old error unless it is passed on, so a new attempt clears the last message. What
 * the state does not show, the authentication hash and the reason for a sign-out, is kept in
 * Private.
 */
#include "features/auth/providers/auth_provider.h"

#include "core/errors/exception_text.h"
#include "core/utils/log_categories.h"
#include "features/auth/services/api_exception.h"
#include "features/auth/services/api_service.h"
#include "features/auth/services/auth_failure_text.h"
#include "features/auth/services/sync_service.h"
#include "shared/services/encryption_service.h"

#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <stdexcept>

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

namespace {

// The email goes into the key derivation as well as the requests, so blanks or capitals typed
// differently must not lead to another key.
QString normalizedEmail(const QString& email)
{
    return email.trimmed().toLower();
}

// An answer without a user object gives an empty one, so the signed-in state still holds a user,
// but email() finds nothing in it.
nlohmann::ordered_json userOf(const nlohmann::ordered_json& data)
{
    const auto it = data.find("user");
    return it != data.end() && it->is_object() ? *it : nlohmann::ordered_json::object();
}

} // namespace

struct AuthNotifier::Private
{
    Dependencies deps;
    std::shared_ptr<QPromise<void>> initDone = std::make_shared<QPromise<void>>();
    // The authentication hash of the password this session was opened or
    // last changed with, in memory only: setting up a recovery key must prove
    // the password, and its screen follows the sign-up without asking again.
    std::optional<QString> authHash;
    // Set when the service refuses the session and cleared by the next sign-in or by logout().
    bool signedOutByService = false;
};

AuthNotifier::AuthNotifier(Dependencies deps, QObject* parent)
    : StateNotifier<AuthState>(AuthState{}, parent), d(std::make_shared<Private>())
{
    d->deps = std::move(deps);
    d->initDone->start();
    // Runs up to its first co_await inside this constructor and goes on from the event loop;
    // initialized() tells when it has ended.
    init();
}

// Starts from a given state without any dependencies, so there is nothing to wait for and the
// promise is finished at once. This is also why the destructor tests the sync service for null.
AuthNotifier::AuthNotifier(AuthState initial, QObject* parent)
    : StateNotifier<AuthState>(std::move(initial), parent), d(std::make_shared<Private>())
{
    d->initDone->start();
    d->initDone->finish();
}

AuthNotifier::~AuthNotifier()
{
    if (d->deps.sync)
        d->deps.sync->stopPeriodicSync();
}

QFuture<void> AuthNotifier::initialized() const
{
    return d->initDone->future();
}

// ---- start-up ----------------------------------------------------------------

QCoro::Task<void> AuthNotifier::init()
{
    // Becomes null if the notifier is deleted while this coroutine waits. The promise is held by a
    // copy of its own for the same reason; when an early return drops the last copy unfinished,
    // QPromise cancels the future, so a waiter is not left hanging.
    QPointer<AuthNotifier> self(this);
    auto done = d->initDone;
    auto api = d->deps.api;
    std::exception_ptr failure;
    try {
        // Reported once the work that created the notifier has run, so
        // whoever follows it sees the first change.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self)
            co_return;
        co_await api->loadTokens();
        if (!self)
            co_return;
        // Three ways on from here. Without a token the user is signed out; with a token but no
        // keys to restore, the tokens are dropped too; with both, the state becomes authenticated
        // before the service is asked, so start-up does not wait for the network.
        if (!api->accessToken()) {
            setState(AuthState::signedOut());
        } else if (!co_await d->deps.encryption->restoreFromStorage()) {
            if (!self)
                co_return;
            co_await api->clearTokens();
            if (self)
                setState(AuthState::signedOut());
        } else {
            const std::optional<QString> email = co_await api->getLastUserEmail();
            if (!self)
                co_return;
            AuthState::Change next = state().copyWith().status(AuthStatus::authenticated);
            // A user with only the email serves until refreshUser() fetches the full object, and
            // it stays if the service can't be reached.
            if (email)
                next.user(nlohmann::ordered_json{{"email", email->toStdString()}});
            setState(next);
            co_await refreshUser();
            // refreshUser() may have ended the session, in which case there is nothing to sync.
            if (self && state().status == AuthStatus::authenticated)
                co_await autoSyncOnStartup();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCWarning(qvAuth).noquote() << QStringLiteral("init failed: ") + exceptionText(failure);
        // Only a start that failed before any status was set is decided here; a later failure, for
        // example in the first sync, leaves the status alone. With a token the user counts as
        // signed in but offline.
        if (self && state().status == AuthStatus::unknown) {
            setState(api->accessToken()
                         ? state().copyWith().status(AuthStatus::authenticated).isOffline(true).build()
                         : AuthState::signedOut());
        }
    }
    done->finish();
}

QCoro::Task<void> AuthNotifier::autoSyncOnStartup()
{
    const std::optional<Timestamp> last = co_await d->deps.sync->getLastSyncTime();
    const int pending = co_await d->deps.sync->getPendingOperationsCount();
    setState(state().copyWith().lastSyncAt(last).pendingOperations(pending));
    // Without a callback for the setting, the sync at start-up is on.
    const bool autoSync = !d->deps.autoSyncOnStartup || d->deps.autoSyncOnStartup();
    if (autoSync && !state().isOffline)
        co_await syncServers(true);
    // Also started when the first sync was skipped, so a session that began offline can sync
    // later.
    startPeriodicSync();
}

QCoro::Task<void> AuthNotifier::refreshUser()
{
    // The outcome leaves the try block in these flags because C++ allows no co_await inside a
    // catch handler. The flows below carry their exception out in the same way.
    bool signOut = false;
    bool offline = false;
    nlohmann::ordered_json user;
    try {
        user = co_await d->deps.api->getCurrentUser();
    } catch (const ApiException& e) {
        // Only 401 and 403 end the session. Another answer, such as a 500, counts as offline and
        // keeps the user signed in.
        signOut = e.statusCode() == 401 || e.statusCode() == 403;
        offline = !signOut;
    } catch (...) {
        offline = true;
    }
    if (signOut) {
        co_await endRefusedSession();
    } else if (offline) {
        setState(state().copyWith().status(AuthStatus::authenticated).isOffline(true));
    } else {
        setState(state().copyWith().status(AuthStatus::authenticated).user(user).isOffline(false));
    }
}

// Ends the session on this device without touching the local servers or the queued operations,
// which logout() does clear. The flag is set before the state, so whoever reacts to the change
// already reads wasSignedOutByService() as true.
QCoro::Task<void> AuthNotifier::endRefusedSession()
{
    d->authHash.reset();
    co_await d->deps.encryption->lock();
    co_await d->deps.api->clearTokens();
    d->signedOutByService = true;
    setState(AuthState::signedOut());
}

// Does nothing unless the run lost its session, the state is still authenticated and no access
// token is present. The result is taken by value because the periodic callback does not wait for
// this coroutine, so a reference could dangle.
QCoro::Task<void> AuthNotifier::endSessionIfRefused(SyncResult result)
{
    // A sign-in made since the run began has tokens of its own.
    if (!result.sessionEnded || state().status != AuthStatus::authenticated || d->deps.api->accessToken())
        co_return;
    co_await endRefusedSession();
}

// ---- sync ----------------------------------------------------------------------

QCoro::Task<SyncResult> AuthNotifier::syncServers(bool incrementalOnly)
{
    // The error is passed on by hand, since copyWith() would drop it and this sync may run without
    // the user asking for it. syncNow() leaves it out and so clears the message.
    setState(state().copyWith().isSyncing(true).error(state().error));
    const SyncResult result = co_await d->deps.sync->syncServers(incrementalOnly);
    const int pending = co_await d->deps.sync->getPendingOperationsCount();
    AuthState::Change next =
        state().copyWith().error(state().error).isSyncing(false).pendingOperations(pending);
    // A run that brings no time of its own keeps the last known one.
    next.lastSyncAt(result.syncedAt ? result.syncedAt : state().lastSyncAt);
    // Only ever switches offline on; syncNow() sets the flag both ways.
    if (result.isOffline)
        next.isOffline(true);
    setState(next);
    if (result.success && d->deps.reloadServers)
        d->deps.reloadServers();
    // Comes last because a refused session replaces the whole state, including what was just set.
    co_await endSessionIfRefused(result);
    co_return result;
}

// Runs a full sync whose failure must not undo a sign-in that has worked. A run that merely
// reports failure is not logged here; only an exception is.
QCoro::Task<void> AuthNotifier::syncIgnoringFailure()
{
    try {
        co_await syncServers(false);
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("sync after sign-in failed: ") +
                                           QString::fromUtf8(e.what());
    }
}

void AuthNotifier::startPeriodicSync()
{
    QPointer<AuthNotifier> self(this);
    // The callback holds a QPointer instead of `this`, so a late call after the notifier is gone
    // does nothing.
    auto onRun = [self](const SyncResult& result) {
        if (self)
            self->endSessionIfRefused(result);
    };
    d->deps.sync->startPeriodicSync(d->deps.syncIntervalMinutes(), std::move(onRun));
}

QCoro::Task<SyncResult> AuthNotifier::syncNow()
{
    setState(state().copyWith().isSyncing(true));
    const SyncResult result = co_await d->deps.sync->syncServers(false);
    const int pending = co_await d->deps.sync->getPendingOperationsCount();
    setState(state()
                 .copyWith()
                 .isSyncing(false)
                 .lastSyncAt(result.syncedAt ? result.syncedAt : state().lastSyncAt)
                 .pendingOperations(pending)
                 .isOffline(result.isOffline));
    if (result.success) {
        if (d->deps.reloadServers)
            d->deps.reloadServers();
        // No user is known after, say, an offline start without a saved email. The sync has just
        // worked, so the service can be asked now.
        if (!state().user)
            co_await refreshUser();
    }
    co_await endSessionIfRefused(result);
    co_return result;
}

// ---- local data ------------------------------------------------------------------

QCoro::Task<void> AuthNotifier::clearLocalData()
{
    if (d->deps.clearLocalServers)
        co_await d->deps.clearLocalServers();
    // Operations still queued belong to the account being left and must not be sent under the next
    // one.
    co_await d->deps.sync->clearPendingOperations();
}

QCoro::Task<void> AuthNotifier::clearDataIfUserChanged(QString email)
{
    // Callers must run this before saveLastUserEmail(); afterwards the saved email would equal the
    // new one and a change of user would go unnoticed.
    const std::optional<QString> last = co_await d->deps.api->getLastUserEmail();
    // Without a previous user, servers saved before the first sign-in join
    // the account.
    if (!last || last->toLower() == email.toLower())
        co_return;
    try {
        co_await clearLocalData();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("clearing the previous user's data failed: ") +
                                           QString::fromUtf8(e.what());
    }
}

// The shared ending of a failed registration or recovery. It gives back false so that the flows
// can return its result directly.
QCoro::Task<bool> AuthNotifier::signInFailed(std::exception_ptr failure)
{
    d->authHash.reset();
    co_await d->deps.encryption->lock();
    setState(state()
                 .copyWith()
                 .status(AuthStatus::unauthenticated)
                 .error(authFailureText(failure))
                 .isLoading(false));
    co_return false;
}

// The last step of the three sign-in flows, called once the vault is open and the first sync has
// been tried.
void AuthNotifier::signedIn(const nlohmann::ordered_json& data)
{
    d->signedOutByService = false;
    setState(state()
                 .copyWith()
                 .status(AuthStatus::authenticated)
                 .user(userOf(data))
                 .isLoading(false)
                 .isOffline(false));
    startPeriodicSync();
}

// ---- flows -------------------------------------------------------------------------

QCoro::Task<bool> AuthNotifier::login(QString email, QString password)
{
    email = normalizedEmail(email);
    setState(state().copyWith().isLoading(true));
    auto& deps = d->deps;
    std::exception_ptr failure;
    try {
        // One Argon2id run serves both the hash sent and the unlock below.
        const QByteArray masterKey = co_await EncryptionService::deriveMasterKey(password, email);
        const QString authHash = EncryptionService::deriveAuthHash(masterKey, password);
        nlohmann::ordered_json data;
        bool resetRequired = false;
        QString setupHash;
        try {
            data = co_await deps.api->loginWithE2EE(authHash, email);
        } catch (const ApiException& e) {
            // Only this pairing of status and code leads to the reset; other refusals go on to the
            // outer handler and fail the sign-in.
            if (e.statusCode() != 409 || e.error() != QLatin1String("E2EE_RESET_REQUIRED"))
                throw;
            resetRequired = true;
        }
        // Placed after the service has answered, so a login it rejects outright leaves the local
        // data in place.
        co_await clearDataIfUserChanged(email);
        if (resetRequired) {
            // The service holds no usable keys for this account: a new vault
            // key, proven by the password. Records under the old key no
            // longer open and are skipped.
            const EncryptionSetupResult setup =
                co_await deps.encryption->initializeForNewUser(password, email);
            setupHash = setup.authHash;
            data = co_await deps.api->resetLogin(email, password, setup.authHash, setup.encryptedSymmetricKey,
                                                 setup.keySalt);
        } else {
            // Stays empty when the answer carries no wrapped key; the unlock is then given none,
            // as in changePassword().
            std::optional<QString> wrapped;
            if (const auto e2ee = data.find("e2ee"); e2ee != data.end() && e2ee->is_object()) {
                if (const auto key = e2ee->find("encrypted_symmetric_key");
                    key != e2ee->end() && key->is_string())
                    wrapped = QString::fromStdString(key->get<std::string>());
            }
            if (!co_await deps.encryption->unlockWithMasterKey(masterKey, email, wrapped))
                throw std::runtime_error("Failed to unlock encryption vault");
        }
        // Keeps the hash that was sent with the request that succeeded; after a reset that is the
        // one from the new setup.
        d->authHash = resetRequired ? setupHash : authHash;
        co_await deps.api->saveLastUserEmail(email);
        // The sync comes before signedIn(), so the server list can be reloaded before the status
        // turns to authenticated.
        co_await syncIgnoringFailure();
        signedIn(data);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have accepted the login before a later step failed, so the hash, the open
    // vault and the tokens all go. An error from clearing the tokens is swallowed, which leaves
    // the first failure as the one shown.
    d->authHash.reset();
    co_await deps.encryption->lock();
    try {
        co_await deps.api->clearTokens();
    } catch (const std::exception&) {
    }
    setState(state()
                 .copyWith()
                 .status(AuthStatus::unauthenticated)
                 .error(authFailureText(failure))
                 .isLoading(false));
    co_return false;
}

QCoro::Task<bool> AuthNotifier::registerAccount(QString email, std::optional<QString> displayName,
                                                QString password)
{
    email = normalizedEmail(email);
    setState(state().copyWith().isLoading(true));
    auto& deps = d->deps;
    std::exception_ptr failure;
    try {
        // The keys are made on the device first, because the registration request carries the
        // wrapped key, its salt and the hash.
        const EncryptionSetupResult setup = co_await deps.encryption->initializeForNewUser(password, email);
        const nlohmann::ordered_json data = co_await deps.api->registerWithE2EE(
            setup.authHash, email, setup.encryptedSymmetricKey, setup.keySalt, displayName);
        d->authHash = setup.authHash;
        co_await clearDataIfUserChanged(email);
        co_await deps.api->saveLastUserEmail(email);
        co_await syncIgnoringFailure();
        signedIn(data);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return co_await signInFailed(failure);
}

QCoro::Task<bool> AuthNotifier::recoverWithKey(QString email, QString newPassword, QString recoveryKey)
{
    email = normalizedEmail(email);
    setState(state().copyWith().isLoading(true));
    auto& deps = d->deps;
    std::exception_ptr failure;
    try {
        // The same hash is used twice: to fetch the vault key wrapped for recovery and, further
        // down, to authorise the new password.
        const QString recoveryHash = EncryptionService::computeRecoveryKeyHash(recoveryKey);
        const nlohmann::ordered_json answer = co_await deps.api->getRecoveryVaultKey(email, recoveryHash);
        std::optional<QString> blob;
        if (const auto data = answer.find("data"); data != answer.end() && data->is_object()) {
            if (const auto b = data->find("recovery_encrypted_vault_key"); b != data->end() && b->is_string())
                blob = QString::fromStdString(b->get<std::string>());
        }
        // A missing blob and a key that fails to open it end in the same message.
        if (!blob)
            throw std::runtime_error("Invalid recovery key");
        co_await clearDataIfUserChanged(email);
        if (!co_await deps.encryption->unlockWithRecoveryKey(recoveryKey, *blob))
            throw std::runtime_error("Invalid recovery key");
        // Needs the vault opened by the recovery key just above. The results go to the service
        // next, and only its acceptance makes the new password count for this session.
        const EncryptionSetupResult setup = co_await deps.encryption->changePassword(newPassword, email);
        const nlohmann::ordered_json data = co_await deps.api->recoverWithKey(
            email, recoveryHash, setup.authHash, setup.encryptedSymmetricKey, setup.keySalt);
        d->authHash = setup.authHash;
        co_await deps.api->saveLastUserEmail(email);
        co_await syncIgnoringFailure();
        signedIn(data);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return co_await signInFailed(failure);
}

QCoro::Task<bool> AuthNotifier::changePassword(QString currentPassword, QString newPassword)
{
    setState(state().copyWith().isLoading(true));
    auto& deps = d->deps;
    std::exception_ptr failure;
    bool rewrapped = false;
    QString email;
    try {
        std::optional<QString> known = state().email();
        // The state may hold a user without an email, or none at all; the saved address is the
        // second choice.
        if (!known)
            known = co_await deps.api->getLastUserEmail();
        if (!known)
            throw std::runtime_error("User email not found");
        email = known->toLower();
        // The current password is checked on the device; a wrong one sends
        // nothing.
        // One Argon2id run serves the check and the proof sent with the change.
        const QByteArray masterKey = co_await EncryptionService::deriveMasterKey(currentPassword, email);
        if (!co_await deps.encryption->unlockWithMasterKey(masterKey, email, std::nullopt)) {
            // A wrong current password returns false without an error text, which sets it apart
            // from the failures handled at the end.
            setState(state().copyWith().isLoading(false));
            co_return false;
        }
        const QString currentHash = EncryptionService::deriveAuthHash(masterKey, currentPassword);
        const EncryptionSetupResult setup = co_await deps.encryption->changePassword(newPassword, email);
        // From here the device holds the key under the new password while the service has not
        // confirmed it, so a failure has to be rolled back.
        rewrapped = true;
        co_await deps.api->updateE2EEKeys(setup.authHash, setup.encryptedSymmetricKey, currentHash);
        d->authHash = setup.authHash;
        setState(state().copyWith().isLoading(false));
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (rewrapped) {
        // The service still knows the current password: the stored key goes
        // back under it, so the next sign-in on this device still opens it.
        try {
            co_await deps.encryption->changePassword(currentPassword, email);
        } catch (const std::exception& e) {
            qCWarning(qvAuth).noquote()
                << QStringLiteral("restoring the key after a failed change: ") + QString::fromUtf8(e.what());
        }
    }
    setState(state().copyWith().error(authFailureText(failure)).isLoading(false));
    co_return false;
}

QCoro::Task<bool> AuthNotifier::requestPasswordReset(QString email)
{
    try {
        co_await d->deps.api->requestPasswordReset(normalizedEmail(email));
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("password reset request failed: ") +
                                           QString::fromUtf8(e.what());
    }
    // Returns true even after a failure, which goes only to the log.
    co_return true;
}

QCoro::Task<std::optional<QString>> AuthNotifier::setupRecoveryKey()
{
    // The hash is kept in memory only, so after a restart it is missing and
    // setupRecoveryKeyWithPassword() has to ask for the password.
    if (!d->authHash) {
        qCWarning(qvAuth).noquote() << QStringLiteral(
            "recovery key set-up failed: the password of this session is not known");
        co_return std::nullopt;
    }
    const QString current = *d->authHash;
    co_return co_await uploadRecoveryKey(current);
}

bool AuthNotifier::knowsSessionPassword() const
{
    return d && d->authHash.has_value();
}

QCoro::Task<std::optional<QString>> AuthNotifier::setupRecoveryKeyWithPassword(QString password)
{
    // The same proof the sign-in sends, for the account of this session.
    QString current;
    try {
        std::optional<QString> known = state().email();
        if (!known)
            known = co_await d->deps.api->getLastUserEmail();
        // Normalised as in login(); another spelling would give a hash the service does not know.
        const QString email = normalizedEmail(known.value_or(QString()));
        current = co_await EncryptionService::getAuthHash(password, email);
    } catch (const std::exception&) {
        qCWarning(qvAuth).noquote() << QStringLiteral("recovery key set-up failed: ") +
                                           authFailureText(std::current_exception());
        co_return std::nullopt;
    }
    password.fill(QLatin1Char('0'));
    std::optional<QString> key = co_await uploadRecoveryKey(current);
    current.fill(QLatin1Char('0'));
    co_return key;
}

QCoro::Task<std::optional<QString>> AuthNotifier::uploadRecoveryKey(QString currentAuthHash)
{
    try {
        const QString key = EncryptionService::generateRecoveryKey();
        const QString hash = EncryptionService::computeRecoveryKeyHash(key);
        const QString wrapped = d->deps.encryption->encryptVaultKeyWithRecoveryKey(key);
        // The service receives the hash and the wrapped vault key, not the recovery key itself.
        // The key is returned only after this call succeeds, so the user is not shown one that
        // would not work.
        co_await d->deps.api->setupRecoveryKey(hash, wrapped, currentAuthHash);
        co_return key;
    } catch (const std::exception&) {
        qCWarning(qvAuth).noquote() << QStringLiteral("recovery key set-up failed: ") +
                                           authFailureText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> AuthNotifier::logout()
{
    auto& deps = d->deps;
    d->signedOutByService = false;
    // Periodic syncing stops first, so no new run starts while the session is being taken apart.
    // Failures in clearing the local data or in the service's sign-out are only logged, and the
    // state still ends signed out.
    deps.sync->stopPeriodicSync();
    d->authHash.reset();
    if (deps.disconnectCurrent)
        co_await deps.disconnectCurrent();
    co_await deps.encryption->lock();
    try {
        co_await clearLocalData();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("clearing local data on sign-out failed: ") +
                                           QString::fromUtf8(e.what());
    }
    try {
        co_await deps.api->logout();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("sign-out failed: ") + QString::fromUtf8(e.what());
    }
    setState(AuthState::signedOut());
}

QCoro::Task<bool> AuthNotifier::deleteAccount(QString password)
{
    auto& deps = d->deps;
    const QString email = normalizedEmail(state().email().value_or(QString()));
    QString authHash;
    try {
        // The hash proves the password to the service. If it can't be made, nothing has been sent
        // or removed yet.
        authHash = co_await EncryptionService::getAuthHash(password, email);
    } catch (const std::exception&) {
        co_return false;
    }
    // Local data stays untouched until the service has confirmed the deletion.
    if (!co_await deps.api->deleteAccount(authHash))
        co_return false;
    // The account is gone: from here on a failure is logged and the clean-up
    // goes on, so the account is never reported as kept when it was deleted.
    deps.sync->stopPeriodicSync();
    d->authHash.reset();
    // Each clean-up step has its own handler, so one that throws does not keep the next from
    // running.
    try {
        if (deps.disconnectCurrent)
            co_await deps.disconnectCurrent();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("disconnecting after deletion failed: ") +
                                           QString::fromUtf8(e.what());
    }
    try {
        co_await deps.encryption->clearAll();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("forgetting the keys after deletion failed: ") +
                                           QString::fromUtf8(e.what());
    }
    try {
        co_await clearLocalData();
    } catch (const std::exception& e) {
        qCWarning(qvAuth).noquote() << QStringLiteral("clearing local data after deletion failed: ") +
                                           QString::fromUtf8(e.what());
    }
    // The same notifier goes on signed out, so whoever follows it (the
    // router) sees the change.
    setState(AuthState::signedOut());
    co_return true;
}

bool AuthNotifier::wasSignedOutByService() const
{
    return d->signedOutByService;
}

void AuthNotifier::clearError()
{
    // An otherwise unchanged copy is enough, as copyWith() leaves the error out. The test avoids
    // setting a new state when there is no error.
    if (state().error)
        setState(state().copyWith());
}

bool isLoggedIn(ProviderContainer& container)
{
    return container.read(authProvider.ref())->state().status == AuthStatus::authenticated;
}

} // namespace quorvanth
