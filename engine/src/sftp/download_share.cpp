/*
 * Hands out a download's byte range in stripes and turns finished writes into progress.
 * Connections call take() until it returns nothing and wrote() after a write, while endAt() pulls
 * the end in when a read meets end-of-file. All of this runs under the mutex inherited from
 * ConnectionShare.
 */
#include "sftp/download_share.hpp"

#include <algorithm>

#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

DownloadShare::DownloadShare(LocalSink& sink, TransferControl& control, uint64_t start, uint64_t end)
    : ConnectionShare(control, start, end), m_sink(sink)
{
}

std::optional<ReadRange> DownloadShare::take(uint64_t len)
{
    std::lock_guard lock(m_mutex);
    if (m_failure || m_next >= m_end)
        return std::nullopt;
    // With m_next at 5 MiB, m_end at 6 MiB and len 2 MiB, the last range is 1 MiB long.
    const ReadRange range{m_next, std::min(len, m_end - m_next)};
    m_next += range.len;
    return range;
}

void DownloadShare::endAt(uint64_t end)
{
    std::lock_guard lock(m_mutex);
    // The end only moves down, so the lowest one reported wins, whatever the order of the reports.
    m_end = std::min(m_end, end);
}

uint64_t DownloadShare::end() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}

void DownloadShare::wrote(uint64_t len)
{
    std::lock_guard lock(m_mutex);
    m_written += len;
    m_control.setDone(m_sink.prefix(), m_start + m_written);
}

uint64_t DownloadShare::settledLocked() const
{
    return m_sink.prefix();
}

std::optional<size_t> fixedDownloadChannels()
{
    return fixedChannels("PELARIM_SFTP_DOWNLOAD_CHANNELS");
}

} // namespace pelarim::sftp
