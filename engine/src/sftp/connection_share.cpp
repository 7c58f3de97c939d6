/*
 * Coordinates the connections of one transfer through counters and flags guarded by one mutex. A
 * helper works between a successful enter() and its leave(); fail() keeps the first error, and
 * from then on enter() refuses. closeAndWait() shuts the door, sleeps until the active count is
 * zero and then reports the settled prefix to the control.
 */
#include "sftp/connection_share.hpp"

#include <algorithm>
#include <cstdlib>

#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

ConnectionShare::ConnectionShare(TransferControl& control, uint64_t start, uint64_t end)
    : m_control(control), m_start(start), m_next(start), m_end(end)
{
}

void ConnectionShare::fail(std::exception_ptr failure)
{
    std::lock_guard lock(m_mutex);
    if (!m_failure)
        m_failure = std::move(failure);
}

bool ConnectionShare::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failure != nullptr;
}

std::exception_ptr ConnectionShare::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool ConnectionShare::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_failure || m_next >= m_end)
        return false;
    ++m_active;
    return true;
}

void ConnectionShare::leave()
{
    std::lock_guard lock(m_mutex);
    --m_active;
    m_left.notify_all();
}

bool ConnectionShare::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void ConnectionShare::closeAndWait()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    // Waiting releases the mutex, without which leave() could not lower the count; it returns at
    // once when no helper is inside.
    m_left.wait(lock, [this] { return m_active == 0; });
    m_control.setDone(settledLocked());
}

std::optional<size_t> fixedChannels(const char* variable)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    const int n = std::atoi(value);
    if (n < 1)
        return std::nullopt;
    // "20" becomes 8, while "abc" reads as 0 and was turned away above.
    return static_cast<size_t>(std::min(n, 8));
}

} // namespace pelarim::sftp
