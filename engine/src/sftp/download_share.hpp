// One download shared by several SFTP connections: each takes the next stripe
// of the file to read and writes what it reads at its place in the partial
// file; only the contiguous prefix on disk counts as transferred.
#pragma once

#include <cstdint>
#include <optional>

#include "sftp/connection_share.hpp"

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

class DownloadShare final : public ConnectionShare
{
public:
    DownloadShare(LocalSink& sink, TransferControl& control, uint64_t start, uint64_t end);

    // The sink may be used only by the first connection, or by a helper
    // between a successful enter() and its leave().
    LocalSink& sink() const { return m_sink; }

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

private:
    uint64_t settledLocked() const override;

    LocalSink& m_sink;
    uint64_t m_written = 0; // bytes, wherever they lie
};

// The fixed number of connections of a download from the environment
// (PELARIM_SFTP_DOWNLOAD_CHANNELS, 1-8), if any.
std::optional<size_t> fixedDownloadChannels();

} // namespace pelarim::sftp
