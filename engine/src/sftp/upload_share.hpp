// One upload shared by several SFTP connections: each takes the next range
// to write, and only the contiguous prefix of what the server acknowledged
// counts as written, whichever connection wrote it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "sftp/connection_share.hpp"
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

class UploadShare final : public ConnectionShare
{
public:
    UploadShare(const LocalSource& source, TransferControl& control, uint64_t start);

    // The source may be used only by the first connection, or by a helper
    // between a successful enter() and its leave().
    const LocalSource& source() const { return m_source; }

    // The next range of at most len bytes; none once everything was handed out
    // or after a failure.
    std::optional<WriteRange> take(uint32_t len);
    // The server took range: the control's done count (what is saved and
    // resumed from) moves only with the contiguous prefix, its acknowledged
    // count (shown) with every range.
    void acknowledge(const WriteRange& range);

    uint64_t prefix() const;

private:
    uint64_t settledLocked() const override;

    const LocalSource& m_source;
    uint64_t m_acknowledged = 0; // bytes, wherever they lie
    ContiguousPrefix m_prefix;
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
