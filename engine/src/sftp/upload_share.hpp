// One upload shared by several SFTP connections: each takes the next range
// to write, and only the contiguous prefix of what the server acknowledged
// counts as written, whichever connection wrote it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "transfer/contiguous_prefix.hpp"

namespace pelarim {
class LocalSource;
class TransferControl;
} // namespace pelarim

namespace pelarim::sftp {

struct WriteRange
{
    uint64_t offset;
    uint32_t len;
};

class UploadShare
{
public:
    UploadShare(const LocalSource& source, TransferControl& control, uint64_t start);
    UploadShare(const UploadShare&) = delete;
    UploadShare& operator=(const UploadShare&) = delete;

    // Source and control may be used only by the first connection, or by a
    // helper between a successful enter() and its leave().
    const LocalSource& source() const { return m_source; }
    TransferControl& control() const { return m_control; }

    // The next range of at most len bytes; none once everything was handed out
    // or after a failure.
    std::optional<WriteRange> take(uint32_t len);
    // The server took range: the control's done count (what is saved and
    // resumed from) moves only with the contiguous prefix, its acknowledged
    // count (shown) with every range.
    void acknowledge(const WriteRange& range);
    // The first failure is the transfer's; it stops every connection.
    void fail(std::exception_ptr failure);

    // A helper joins; false once the upload no longer takes helpers.
    bool enter();
    void leave();
    bool closed() const;
    // Takes no more helpers and waits until those that entered left: then no
    // write of this upload is on its way any more.
    void closeAndWait();

    uint64_t prefix() const;
    std::exception_ptr failure() const;

private:
    const LocalSource& m_source;
    TransferControl& m_control;
    const uint64_t m_start;
    const uint64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    uint64_t m_next;
    uint64_t m_acknowledged = 0; // bytes, wherever they lie
    ContiguousPrefix m_prefix;
    std::exception_ptr m_failure;
    bool m_closed = false;
    int m_active = 0;
};

// How many connections an upload uses beside its own: none for a small file
// or a fast link; more the longer the rest would take at the rate measured
// (acknowledged bytes over elapsed) on the first connection alone. The
// environment variable PELARIM_SFTP_UPLOAD_CHANNELS (1-8) fixes the total for
// tests and benchmarks.
inline constexpr uint64_t kMinSpreadBytes = 32u * 1024 * 1024;
inline constexpr std::chrono::milliseconds kMeasureFor{250};
inline constexpr size_t kMaxExtraChannels = 4;
size_t extraUploadChannels(uint64_t remaining, uint64_t acknowledged, std::chrono::nanoseconds elapsed);
// The same rule for any transfer, with its own fixed total (a large download
// follows it too).
size_t extraChannels(std::optional<size_t> fixed, uint64_t remaining, uint64_t done,
                     std::chrono::nanoseconds elapsed);
// The fixed total from the environment, if any.
std::optional<size_t> fixedUploadChannels();

} // namespace pelarim::sftp
