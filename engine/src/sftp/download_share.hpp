// One download shared by several SFTP connections: each takes the next stripe
// of the file to read and writes what it reads at its place in the partial
// file; only the contiguous prefix on disk counts as transferred.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

namespace pelarim {
class LocalSink;
class TransferControl;
} // namespace pelarim

namespace pelarim::sftp {

struct ReadRange
{
    uint64_t offset;
    uint64_t len;
};

class DownloadShare
{
public:
    DownloadShare(LocalSink& sink, TransferControl& control, uint64_t start, uint64_t end);
    DownloadShare(const DownloadShare&) = delete;
    DownloadShare& operator=(const DownloadShare&) = delete;

    // Sink and control may be used only by the first connection, or by a
    // helper between a successful enter() and its leave().
    LocalSink& sink() const { return m_sink; }
    TransferControl& control() const { return m_control; }

    // The next stripe of at most len bytes; none once everything was handed
    // out or after a failure.
    std::optional<ReadRange> take(uint64_t len);
    // The file ends at end (a read there met end-of-file): nothing beyond it
    // is handed out.
    void endAt(uint64_t end);
    uint64_t end() const;
    // len bytes were written to the sink: the control's done count follows
    // the sink's prefix, its acknowledged count every byte.
    void wrote(uint64_t len);
    // The first failure is the transfer's; it stops every connection.
    void fail(std::exception_ptr failure);
    bool failed() const;

    bool enter();
    void leave();
    bool closed() const;
    // Takes no more helpers and waits until those that entered left: then no
    // write of this download is on its way any more.
    void closeAndWait();

    std::exception_ptr failure() const;

private:
    LocalSink& m_sink;
    TransferControl& m_control;
    const uint64_t m_start;
    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    uint64_t m_next;
    uint64_t m_end;
    uint64_t m_written = 0; // bytes, wherever they lie
    std::exception_ptr m_failure;
    bool m_closed = false;
    int m_active = 0;
};

// The fixed number of connections of a download from the environment
// (PELARIM_SFTP_DOWNLOAD_CHANNELS, 1-8), if any.
std::optional<size_t> fixedDownloadChannels();

} // namespace pelarim::sftp
