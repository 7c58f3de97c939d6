#include "sftp/upload_share.hpp"

#include <algorithm>
#include <string>

#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

UploadShare::UploadShare(const LocalSource& source, TransferControl& control, uint64_t start)
    : ConnectionShare(control, start, source.size()), m_source(source), m_prefix(start)
{
}

std::optional<WriteRange> UploadShare::take(uint32_t len)
{
    std::lock_guard lock(m_mutex);
    if (m_failure || m_next >= m_end)
        return std::nullopt;
    const WriteRange range{m_next, static_cast<uint32_t>(std::min<uint64_t>(len, m_end - m_next))};
    m_next += range.len;
    return range;
}

void UploadShare::acknowledge(const WriteRange& range)
{
    std::lock_guard lock(m_mutex);
    m_prefix.add(range.offset, range.len);
    m_acknowledged += range.len;
    // Only the contiguous prefix may be resumed from (beyond it lie holes);
    // every acknowledged byte is shown as progress.
    m_control.setDone(m_prefix.value(), m_start + m_acknowledged);
}

uint64_t UploadShare::prefix() const
{
    std::lock_guard lock(m_mutex);
    return m_prefix.value();
}

uint64_t UploadShare::settledLocked() const
{
    return m_prefix.value();
}

std::optional<size_t> fixedUploadChannels()
{
    return fixedChannels("PELARIM_SFTP_UPLOAD_CHANNELS");
}

size_t extraUploadChannels(uint64_t remaining, uint64_t acknowledged, std::chrono::nanoseconds elapsed)
{
    return extraChannels(fixedUploadChannels(), remaining, acknowledged, elapsed);
}

size_t extraChannels(std::optional<size_t> fixed, uint64_t remaining, uint64_t acknowledged,
                     std::chrono::nanoseconds elapsed)
{
    if (fixed)
        return *fixed - 1;
    if (remaining < kMinSpreadBytes)
        return 0;
    if (acknowledged == 0)
        return kMaxExtraChannels; // not a single window per measuring time
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double secondsLeft = static_cast<double>(remaining) * seconds / static_cast<double>(acknowledged);
    // A connection costs a handshake and a login: worth it only when the rest
    // takes longer than a second or two.
    return std::min(kMaxExtraChannels, static_cast<size_t>(secondsLeft / 1.5));
}

} // namespace pelarim::sftp
