#include "sftp/download_share.hpp"

#include <algorithm>
#include <cstdlib>

#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

DownloadShare::DownloadShare(LocalSink& sink, TransferControl& control, uint64_t start, uint64_t end)
    : m_sink(sink), m_control(control), m_start(start), m_next(start), m_end(end)
{
}

std::optional<ReadRange> DownloadShare::take(uint64_t len)
{
    std::lock_guard lock(m_mutex);
    if (m_failure || m_next >= m_end)
        return std::nullopt;
    const ReadRange range{m_next, std::min(len, m_end - m_next)};
    m_next += range.len;
    return range;
}

void DownloadShare::endAt(uint64_t end)
{
    std::lock_guard lock(m_mutex);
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

void DownloadShare::fail(std::exception_ptr failure)
{
    std::lock_guard lock(m_mutex);
    if (!m_failure)
        m_failure = std::move(failure);
}

bool DownloadShare::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failure != nullptr;
}

bool DownloadShare::enter()
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_failure || m_next >= m_end)
        return false;
    ++m_active;
    return true;
}

void DownloadShare::leave()
{
    std::lock_guard lock(m_mutex);
    --m_active;
    m_left.notify_all();
}

bool DownloadShare::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void DownloadShare::closeAndWait()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    m_left.wait(lock, [this] { return m_active == 0; });
    m_control.setDone(m_sink.prefix());
}

std::exception_ptr DownloadShare::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

std::optional<size_t> fixedDownloadChannels()
{
    const char* value = std::getenv("PELARIM_SFTP_DOWNLOAD_CHANNELS");
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    const int n = std::atoi(value);
    if (n < 1)
        return std::nullopt;
    return static_cast<size_t>(std::min(n, 8));
}

} // namespace pelarim::sftp
