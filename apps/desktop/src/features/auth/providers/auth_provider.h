#pragma once

#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "features/auth/models/auth_state.h"
#include "features/auth/models/auth_status.h"
#include "features/auth/models/sync_result.h"

#include <QCoro/QCoroTask>

#include <QFuture>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvanth {

class ApiService;
class EncryptionService;
class SyncService;

// The account state of the application and every flow that changes it:
// restoring the sign-in at start-up, signing in (including the service's
// request to reset the end-to-end keys), registering, recovering with the
// recovery key, changing the password, the password-reset e-mail, setting up
// a recovery key, syncing on request, signing out and deleting the account.
//
// State changes are announced by `changed` (NotifierBase). The flows run on
// the UI thread; the password hashing inside them runs on a worker thread.
// Flows answering true/false put the failure's text into `error`.
class AuthNotifier : public StateNotifier<AuthState>
{
    Q_OBJECT
public:
    // What the notifier needs beyond the account services: the local server
    // data it clears on sign-out and on a change of user, and the settings
    // that drive the start-up and periodic sync.
    struct Dependencies
    {
        std::shared_ptr<ApiService> api;
        std::shared_ptr<SyncService> sync;
        std::shared_ptr<EncryptionService> encryption;
        // Removes every saved server with its secrets, then the connection
        // states. May throw; the caller stops there.
        std::function<QCoro::Task<void>()> clearLocalServers;
        // Makes the saved-server list reload.
        std::function<void()> reloadServers;
        // Ends the current server connection (before the account is deleted).
        std::function<QCoro::Task<void>()> disconnectCurrent;
        // Whether to sync at start-up (yes when not given) and the minutes
        // between periodic runs (required).
        std::function<bool()> autoSyncOnStartup;
        std::function<int()> syncIntervalMinutes;
    };

    // Starts the start-up restore at once.
    explicit AuthNotifier(Dependencies deps, QObject* parent = nullptr);
    ~AuthNotifier() override;

    // Completes when the start-up restore has ended (at once when it has).
    QFuture<void> initialized() const;

    virtual QCoro::Task<bool> login(QString email, QString password);
    virtual QCoro::Task<bool> registerAccount(QString email, std::optional<QString> displayName,
                                              QString password);
    virtual QCoro::Task<bool> recoverWithKey(QString email, QString newPassword, QString recoveryKey);
    virtual QCoro::Task<bool> changePassword(QString currentPassword, QString newPassword);
    // Always true; the state is not touched.
    virtual QCoro::Task<bool> requestPasswordReset(QString email);
    // The recovery key text to show once, or none on failure.
    virtual QCoro::Task<std::optional<QString>> setupRecoveryKey();
    // Whether this session's sign-in proof is at hand; after a restored
    // session it is not, and the recovery key needs the password again.
    virtual bool knowsSessionPassword() const;
    // As setupRecoveryKey, proving the account with `password` (checked by
    // the service) instead of the sign-in of this session. The proof is
    // derived for this request only and not kept.
    virtual QCoro::Task<std::optional<QString>> setupRecoveryKeyWithPassword(QString password);
    virtual QCoro::Task<SyncResult> syncNow();
    virtual QCoro::Task<void> logout();
    virtual QCoro::Task<void> refreshUser();
    // Deletes the account with the given password; true once the service
    // took it and the local account data is gone. False changes nothing.
    // Throws IncorrectPasswordException when the service refuses the password.
    virtual QCoro::Task<bool> deleteAccount(QString password);
    virtual void clearError();
    // True from a sign-out that the account service caused (it no longer
    // accepts this device's session: the account was deleted, signed out
    // elsewhere or the session expired) until the next sign-in or the user's
    // own sign-out; the user is told why they are signed out.
    bool wasSignedOutByService() const;

protected:
    // For test doubles of the screens: a notifier with a given state that
    // starts nothing and holds no services.
    explicit AuthNotifier(AuthState initial, QObject* parent = nullptr);
    void replaceState(AuthState next) { setState(std::move(next)); }

private:
    QCoro::Task<void> init();
    QCoro::Task<void> autoSyncOnStartup();
    QCoro::Task<SyncResult> syncServers(bool incrementalOnly);
    // A sign-in flow's own sync: its failure does not fail the flow.
    QCoro::Task<void> syncIgnoringFailure();
    void startPeriodicSync();
    // Signs out because the account service refused the session, and
    // remembers why so the user is told.
    QCoro::Task<void> endRefusedSession();
    // As endRefusedSession when a sync run found the session refused.
    QCoro::Task<void> endSessionIfRefused(SyncResult result);
    QCoro::Task<void> clearDataIfUserChanged(QString email);
    QCoro::Task<void> clearLocalData();
    void signedIn(const nlohmann::ordered_json& data);
    QCoro::Task<std::optional<QString>> uploadRecoveryKey(QString currentAuthHash);
    // Locks the keys again and shows why a sign-in or registration failed.
    QCoro::Task<bool> signInFailed(std::exception_ptr failure);

    struct Private;
    std::shared_ptr<Private> d;
};

// The one notifier of the process; created with the account services and
// never released. Creating it starts the start-up restore. The app defines it,
// as it wires the account to the saved servers and the settings.
extern const Provider<AuthNotifier> authProvider;

// True exactly while the status is authenticated.
bool isLoggedIn(ProviderContainer& container);

} // namespace quorvanth
