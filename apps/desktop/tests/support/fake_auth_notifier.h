#pragma once

#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/api_exception.h"

#include <QCoro/QCoroFuture>

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace quorvanth::testing {

// A sign-in notifier whose flows record their arguments and answer as told.
// With `hold` set, each flow waits until release() gives the answer, so a
// test can look at the screen while a request runs.
class FakeAuthNotifier : public AuthNotifier
{
public:
    explicit FakeAuthNotifier(AuthState initial = AuthState::signedOut()) : AuthNotifier(std::move(initial))
    {
    }

    struct Call
    {
        QString flow;
        QStringList args;
    };
    std::vector<Call> calls;
    bool hold = false;
    bool sessionPasswordKnown = true;
    SyncResult syncResult{true, {}, {}, {}, false};
    bool answer = true;
    // The service refuses the password a deletion proves the account with.
    bool wrongPassword = false;
    // The failure text a false answer leaves in the state.
    std::optional<QString> failure;
    std::optional<QString> recoveryKey = QString::fromLatin1("ABCD-EF01-2345-6789-ABCD-EF01-2345-6789");

    // Gives the answer to the flow that waits.
    void release(bool ok)
    {
        auto promise = std::move(m_pending);
        promise->addResult(ok);
        promise->finish();
    }
    bool isWaiting() const { return bool(m_pending); }
    void setSignedIn(bool signedIn)
    {
        replaceState(signedIn ? state().copyWith().status(AuthStatus::authenticated).build()
                              : AuthState::signedOut());
    }
    void setError(std::optional<QString> error)
    {
        replaceState(state().copyWith().error(std::move(error)).build());
    }

    // The overrides record the call outside the coroutines (GCC mishandles
    // brace-initialised lists inside coroutine bodies).
    QCoro::Task<bool> login(QString email, QString password) override
    {
        record("login", {email, password});
        return signInFlow();
    }
    QCoro::Task<bool> registerAccount(QString email, std::optional<QString> name, QString password) override
    {
        record("register", {email, name.value_or(QString::fromLatin1("<none>")), password});
        return signInFlow();
    }
    QCoro::Task<bool> recoverWithKey(QString email, QString password, QString key) override
    {
        record("recoverWithKey", {email, password, key});
        return signInFlow();
    }
    QCoro::Task<bool> changePassword(QString current, QString next) override
    {
        record("changePassword", {current, next});
        return changeFlow();
    }
    QCoro::Task<bool> requestPasswordReset(QString email) override
    {
        record("requestPasswordReset", {email});
        return resetFlow();
    }
    QCoro::Task<std::optional<QString>> setupRecoveryKey() override
    {
        record("setupRecoveryKey", {});
        return setupFlow();
    }
    bool knowsSessionPassword() const override { return sessionPasswordKnown; }
    QCoro::Task<std::optional<QString>> setupRecoveryKeyWithPassword(QString password) override
    {
        record("setupRecoveryKeyWithPassword", {password});
        return setupFlow();
    }
    QCoro::Task<void> logout() override
    {
        record("logout", {});
        return logoutFlow();
    }
    QCoro::Task<bool> deleteAccount(QString password) override
    {
        record("deleteAccount", {password});
        return deleteFlow();
    }
    QCoro::Task<SyncResult> syncNow() override
    {
        record("syncNow", {});
        return syncFlow();
    }
    void clearError() override
    {
        record("clearError", {});
        replaceState(state().copyWith().build());
    }

    QStringList flows() const
    {
        QStringList names;
        for (const Call& c : calls)
            names << c.flow;
        return names;
    }

private:
    QCoro::Task<bool> gate()
    {
        if (!hold)
            co_return answer;
        m_pending = std::make_shared<QPromise<bool>>();
        m_pending->start();
        QFuture<bool> future = m_pending->future();
        co_return co_await future;
    }
    void record(const char* flow, QStringList args)
    {
        calls.push_back(Call{QString::fromLatin1(flow), std::move(args)});
    }
    // As the real flows: loading while they run, signed in on success, the
    // failure's text in the state otherwise.
    QCoro::Task<bool> signInFlow()
    {
        replaceState(state().copyWith().isLoading(true).build());
        const bool ok = co_await gate();
        if (ok)
            replaceState(state().copyWith().status(AuthStatus::authenticated).isLoading(false).build());
        else
            replaceState(AuthState::signedOut().copyWith().error(failure).build());
        co_return ok;
    }
    QCoro::Task<bool> changeFlow()
    {
        replaceState(state().copyWith().isLoading(true).build());
        const bool ok = co_await gate();
        replaceState(state().copyWith().isLoading(false).error(ok ? std::nullopt : failure).build());
        co_return ok;
    }
    QCoro::Task<bool> resetFlow()
    {
        co_await gate();
        co_return true;
    }
    QCoro::Task<std::optional<QString>> setupFlow()
    {
        const bool ok = co_await gate();
        co_return ok ? recoveryKey : std::nullopt;
    }

    QCoro::Task<void> logoutFlow()
    {
        replaceState(AuthState::signedOut());
        co_return;
    }
    // True signs out, as the real deletion does once the service took it.
    QCoro::Task<bool> deleteFlow()
    {
        if (wrongPassword)
            throw IncorrectPasswordException(QStringLiteral("Incorrect password"));
        const bool ok = co_await gate();
        if (ok)
            replaceState(AuthState::signedOut());
        co_return ok;
    }
    QCoro::Task<SyncResult> syncFlow()
    {
        SyncResult answer = syncResult; // QCoro moves from what co_return names
        co_return answer;
    }

    std::shared_ptr<QPromise<bool>> m_pending;
};

} // namespace quorvanth::testing
