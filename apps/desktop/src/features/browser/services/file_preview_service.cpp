/*
 * Judges by kind and size whether a remote entry can be previewed, and turns it into text, raw
 * bytes or an image. Requests for text and for bytes both pass through downloadLimited, which
 * obtains a local copy from downloadForPreview and reads it back under a cap. A copy already in
 * the cache directory answers without a new transfer. Failed downloads and reads are logged and
 * reach the caller as an empty optional. Decoding an image is a separate step on bytes already in
 * memory.
 */
#include "features/browser/services/file_preview_service.h"

#include "core/utils/log_categories.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/file_kind.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/private_cache_dir.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QStringDecoder>

namespace quorvanth {

bool FilePreviewService::isPreviewableImage(const FileItemModel& item)
{
    // The name alone does not decide: a folder called "photos.png" is refused because its type is
    // not file.
    return item.type == FileItemType::file && hasFileAbility(item.name, FileKindAbility::image);
}

bool FilePreviewService::isPreviewableText(const FileItemModel& item)
{
    return item.type == FileItemType::file && hasFileAbility(item.name, FileKindAbility::text);
}

bool FilePreviewService::isPreviewable(const FileItemModel& item)
{
    return isPreviewableImage(item) || isPreviewableText(item);
}

qint64 FilePreviewService::getMaxPreviewSize(const FileItemModel& item)
{
    // Whatever is not an image gets the text limit, entries that cannot be previewed included.
    return isPreviewableImage(item) ? kMaxImageBytes : kMaxTextBytes;
}

bool FilePreviewService::isWithinSizeLimit(const FileItemModel& item)
{
    // An entry without a listed size passes, because readLimited still applies the limit to the
    // real bytes. The limit is inclusive: for text, 1048576 bytes pass and 1048577 do not.
    return !item.size || *item.size <= getMaxPreviewSize(item);
}

FilePreviewService::FilePreviewService(std::shared_ptr<FileOperationsService> files,
                                       std::shared_ptr<PrivateCacheDir> cache)
    : m_files(std::move(files)), m_cache(std::move(cache))
{
}

// The parameters are taken by value because the coroutine can suspend in the download; references
// could dangle by the time it resumes.
QCoro::Task<std::optional<QString>> FilePreviewService::downloadForPreview(QString serverId,
                                                                           FileItemModel item)
{
    qCDebug(qvBrowser).noquote() << QStringLiteral("Downloading for preview: ") + item.path;
    try {
        // Thrown inside the try so that an empty path takes the same logged route as a failed
        // download.
        if (item.path.isEmpty())
            throw std::invalid_argument("the entry has no usable path");
        m_cache->ensure();
        // Cleaning comes before the lookup below, so a copy that the sweep finds expired is
        // removed and fetched again instead of being returned.
        m_cache->cleanupIfDue();
        const QString local = m_cache->previewPath(serverId, item.path, item.name);
        if (QFileInfo(local).isFile()) {
            qCDebug(qvBrowser).noquote() << QStringLiteral("File already in cache: ") + local;
            co_return local;
        }
        co_await m_files->downloadFile(item.path, local);
        qCInfo(qvBrowser).noquote() << QStringLiteral("Downloaded for preview: ") + local;
        co_return local;
    } catch (const std::exception& e) {
        qCCritical(qvBrowser).nospace().noquote()
            << QStringLiteral("Preview download failed: ") + item.path << ": " << e.what();
        co_return std::nullopt;
    }
}

std::optional<QByteArray> FilePreviewService::readLimited(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte beyond the limit is requested to tell a full file from a longer one. With a limit
    // of 10, a 10-byte file yields 10 bytes and passes, while a longer one yields 11 and is
    // refused rather than cut.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> FilePreviewService::downloadLimited(QString serverId,
                                                                           FileItemModel item, qint64 limit)
{
    const auto local = co_await downloadForPreview(serverId, item);
    if (!local)
        co_return std::nullopt;
    std::optional<QByteArray> bytes = readLimited(*local, limit);
    if (!bytes)
        qCCritical(qvBrowser).noquote() << QStringLiteral("Cannot read the preview of ") + item.path +
                                               QStringLiteral(" (unreadable or too large)");
    co_return bytes;
}

QCoro::Task<std::optional<QString>> FilePreviewService::downloadAsText(QString serverId, FileItemModel item)
{
    qCDebug(qvBrowser).noquote() << QStringLiteral("Downloading as text: ") + item.path;
    const std::optional<QByteArray> bytes = co_await downloadLimited(serverId, item, kMaxTextBytes);
    if (!bytes)
        co_return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: the conversion to QString is what runs it, so hasError() has a
    // meaning only after this line.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError()) {
        qCCritical(qvBrowser).noquote() << QStringLiteral("Not valid UTF-8: ") + item.path;
        co_return std::nullopt;
    }
    co_return text;
}

QCoro::Task<std::optional<QByteArray>> FilePreviewService::downloadAsBytes(QString serverId,
                                                                           FileItemModel item)
{
    qCDebug(qvBrowser).noquote() << QStringLiteral("Downloading as bytes: ") + item.path;
    std::optional<QByteArray> bytes = co_await downloadLimited(serverId, item, kMaxImageBytes);
    co_return bytes;
}

std::optional<QImage> FilePreviewService::decodeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Also covers formats whose header gives no size, where the check below is skipped and read()
    // itself must refuse.
    reader.setAllocationLimit(kImageAllocationLimitMb);
    // The header's size first: refuse before any pixel is allocated.
    const QSize size = reader.size();
    // Counts four bytes per pixel, in 64 bits so that large dimensions cannot overflow int. 8192 x
    // 8192 x 4 is exactly 256 MiB and passes; one more column is refused.
    if (size.isValid() &&
        qint64(size.width()) * size.height() * 4 > qint64(kImageAllocationLimitMb) * 1024 * 1024)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace quorvanth
