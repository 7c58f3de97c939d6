// What every connection sharing one transfer agrees on: where the next range
// starts, the first failure, and which helpers are inside, so that the owner
// can wait until none is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

namespace pelarim {
class TransferControl;
} // namespace pelarim

namespace pelarim::sftp {

class ConnectionShare
{
public:
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;
    virtual ~ConnectionShare() = default;

    // The control may be used only by the first connection, or by a helper
    // between a successful enter() and its leave().
    TransferControl& control() const { return m_control; }

    // The first failure is the transfer's; it stops every connection.
    void fail(std::exception_ptr failure);
    bool failed() const;
    std::exception_ptr failure() const;

    // A helper joins; false once the transfer no longer takes helpers.
    bool enter();
    void leave();
    bool closed() const;
    // Takes no more helpers and waits until those that entered left: then no
    // write of this transfer is on its way any more.
    void closeAndWait();

protected:
    ConnectionShare(TransferControl& control, uint64_t start, uint64_t end);

    // The contiguous prefix that counts as done; called with m_mutex held.
    virtual uint64_t settledLocked() const = 0;

    TransferControl& m_control;
    const uint64_t m_start;
    mutable std::mutex m_mutex;
    uint64_t m_next;
    uint64_t m_end;
    std::exception_ptr m_failure;

private:
    std::condition_variable m_left;
    bool m_closed = false;
    int m_active = 0;
};

// The fixed number of connections of a transfer from the environment
// variable named (1-8), if any.
std::optional<size_t> fixedChannels(const char* variable);

} // namespace pelarim::sftp
