#pragma once

#include "core/utils/timestamp.h"
#include "features/auth/models/auth_status.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvanth {

// The account state of the application. Replaced whole on every change.
struct AuthState
{
    AuthStatus status = AuthStatus::unknown;
    // The user object as the account service sends it.
    std::optional<nlohmann::ordered_json> user;
    // Text of the last failure, shown as plain text.
    std::optional<QString> error;
    bool isLoading = false;
    bool isSyncing = false;
    std::optional<Timestamp> lastSyncAt;
    int pendingOperations = 0;
    bool isOffline = false;

    // The "email" member of `user` when it is a text.
    std::optional<QString> email() const;

    // The signed-out state: unauthenticated, every other field initial.
    static AuthState signedOut();

    // A changed copy: `state.copyWith().isLoading(true)`.
    class Change;
    Change copyWith() const;

    bool operator==(const AuthState&) const = default;
};

// Every field given replaces the old one; `error` becomes none unless it is
// given.
class AuthState::Change
{
public:
    explicit Change(const AuthState& from) : m_next(from) { m_next.error.reset(); }
    Change& status(AuthStatus v)
    {
        m_next.status = v;
        return *this;
    }
    Change& user(std::optional<nlohmann::ordered_json> v)
    {
        m_next.user = std::move(v);
        return *this;
    }
    Change& error(std::optional<QString> v)
    {
        m_next.error = std::move(v);
        return *this;
    }
    Change& isLoading(bool v)
    {
        m_next.isLoading = v;
        return *this;
    }
    Change& isSyncing(bool v)
    {
        m_next.isSyncing = v;
        return *this;
    }
    Change& lastSyncAt(std::optional<Timestamp> v)
    {
        m_next.lastSyncAt = v;
        return *this;
    }
    Change& pendingOperations(int v)
    {
        m_next.pendingOperations = v;
        return *this;
    }
    Change& isOffline(bool v)
    {
        m_next.isOffline = v;
        return *this;
    }
    operator AuthState() const { return m_next; }
    AuthState build() const { return m_next; }

private:
    AuthState m_next;
};

inline AuthState::Change AuthState::copyWith() const
{
    return Change(*this);
}

} // namespace quorvanth
