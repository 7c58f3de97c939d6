#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace quorvanth {

class FileOperationsService;
class PrivateCacheDir;
struct FileItemModel;

// Which remote files can be looked at, and their cached copies: one per
// server and remote path in the private cache directory, downloaded once
// while the copy lives.
class FilePreviewService
{
public:
    static constexpr qint64 kMaxImageBytes = 10 * 1024 * 1024;
    static constexpr qint64 kMaxTextBytes = 1024 * 1024;
    // Decoded pixels an image preview may take.
    static constexpr int kImageAllocationLimitMb = 256;

    FilePreviewService(std::shared_ptr<FileOperationsService> files, std::shared_ptr<PrivateCacheDir> cache);

    static bool isPreviewableImage(const FileItemModel& item);
    static bool isPreviewableText(const FileItemModel& item);
    static bool isPreviewable(const FileItemModel& item);
    static qint64 getMaxPreviewSize(const FileItemModel& item);
    static bool isWithinSizeLimit(const FileItemModel& item);

    // Local path of the cached copy; none on failure (logged).
    QCoro::Task<std::optional<QString>> downloadForPreview(QString serverId, FileItemModel item);
    // UTF-8 text of at most kMaxTextBytes; none on failure or invalid UTF-8.
    QCoro::Task<std::optional<QString>> downloadAsText(QString serverId, FileItemModel item);
    // At most kMaxImageBytes; none on failure.
    QCoro::Task<std::optional<QByteArray>> downloadAsBytes(QString serverId, FileItemModel item);

    // Decodes with an allocation limit, so a small file that claims huge
    // dimensions fails instead of taking the memory.
    static std::optional<QImage> decodeImage(const QByteArray& bytes);

    // Reads at most `limit` bytes; none when the file is longer or unreadable.
    static std::optional<QByteArray> readLimited(const QString& path, qint64 limit);

private:
    // The cached copy's bytes, at most `limit` of them (the listed size may
    // lie); none on failure (logged).
    QCoro::Task<std::optional<QByteArray>> downloadLimited(QString serverId, FileItemModel item,
                                                           qint64 limit);

    std::shared_ptr<FileOperationsService> m_files;
    std::shared_ptr<PrivateCacheDir> m_cache;
};

} // namespace quorvanth
