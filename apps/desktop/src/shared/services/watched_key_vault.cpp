/*
 * Passes each read and write on to an inner vault and tells the shared activity object when the
 * call starts and when its coroutine ends.
 */
#include "shared/services/watched_key_vault.h"

#include "shared/services/keyring_activity.h"

namespace quorvanth {

namespace {

// Ends the wait however the call ends.
class Waiting
{
public:
    explicit Waiting(KeyringActivity& activity) : m_activity(activity) { m_activity.begin(); }
    ~Waiting() { m_activity.end(); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    KeyringActivity& m_activity;
};

} // namespace

WatchedKeyVault::WatchedKeyVault(std::shared_ptr<KeyVault> inner, KeyringActivity& activity)
    : m_inner(std::move(inner)), m_activity(activity)
{
}

QCoro::Task<std::optional<QString>> WatchedKeyVault::read()
{
    // The guard lives in the coroutine frame, so it spans the suspension at co_await, and its
    // destructor also runs when the inner call throws.
    const Waiting waiting(m_activity);
    const std::optional<QString> value = co_await m_inner->read();
    co_return value;
}

QCoro::Task<void> WatchedKeyVault::write(QString value)
{
    const Waiting waiting(m_activity);
    co_await m_inner->write(std::move(value));
}

} // namespace quorvanth
