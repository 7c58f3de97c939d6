/*
 * Remembers one download folder as a bookmark in the settings box and tests whether a folder
 * accepts new files. The backend makes and resolves the bookmark; this code stores it as Base64
 * text and checks the shape of what comes back. Reopening a stale bookmark runs remember() again
 * on the path the backend reported. Backend errors are logged here and do not reach the caller.
 */
#include "features/browser/services/folder_access.h"

#include "core/storage/key_value_box.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/browser/services/folder_access_backend.h"

#include <QFile>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace quorvanth {

FolderAccess::FolderAccess(std::shared_ptr<FolderAccessBackend> backend,
                           std::shared_ptr<KeyValueBox> settingsBox, std::shared_ptr<const Clock> clock)
    : m_backend(std::move(backend)), m_box(std::move(settingsBox)), m_clock(std::move(clock))
{
}

void FolderAccess::remember(const QString& folderPath)
{
    try {
        const QByteArray bytes =
            m_backend->call(QStringLiteral("bookmark"), QVariantMap{{QStringLiteral("path"), folderPath}})
                .toByteArray();
        // An empty answer returns before the put, so an earlier bookmark is not overwritten by
        // nothing.
        if (bytes.isEmpty())
            return;
        // The bookmark is raw bytes, so Base64 makes it storable as a string. reopen() reads only
        // "bookmark"; the path comes back from the backend.
        m_box->put(QLatin1String(kBookmarkKey),
                   KeyValueBox::Value{{"path", folderPath.toStdString()},
                                      {"bookmark", bytes.toBase64().toStdString()}});
    } catch (const std::exception& e) {
        qCWarning(qvBrowser).noquote()
            << QStringLiteral("No bookmark for %1: %2").arg(folderPath, QString::fromUtf8(e.what()));
    }
}

std::optional<QString> FolderAccess::reopen()
{
    const auto stored = m_box->get(QLatin1String(kBookmarkKey));
    // A missing entry or one of another shape counts as nothing remembered and is not logged.
    if (!stored || !stored->is_object() || !stored->contains("bookmark") ||
        !(*stored)["bookmark"].is_string())
        return std::nullopt;
    try {
        // Strict decoding: by default Qt skips invalid characters, which would hand altered bytes
        // to the backend.
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString((*stored)["bookmark"].get<std::string>()),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::invalid_argument("the stored bookmark is not Base64");
        const QVariant reply =
            m_backend->call(QStringLiteral("open"), QVariantMap{{QStringLiteral("bookmark"), *decoded}});
        if (reply.typeId() != QMetaType::QVariantMap)
            throw std::invalid_argument("unexpected reply");
        const QVariantMap map = reply.toMap();
        if (map.value(QStringLiteral("path")).typeId() != QMetaType::QString)
            return std::nullopt;
        const QString path = map.value(QStringLiteral("path")).toString();
        // The path is returned even when stale. If the folder is gone, remember() fails, logs it
        // and keeps the old entry, so a returned path does not prove that the folder exists.
        if (map.value(QStringLiteral("stale")).toBool())
            remember(path);
        return path;
    } catch (const std::exception& e) {
        qCWarning(qvBrowser).noquote()
            << QStringLiteral("Could not reopen the download folder: %1").arg(QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

bool FolderAccess::canWrite(const QString& folderPath) const
{
    // Without this check an empty path would put the probe in the file system root, as
    // "/.quorvanth-write-test-...".
    if (folderPath.isEmpty())
        return false;
    const QString probe = folderPath +
                          (folderPath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                          QStringLiteral(".quorvanth-write-test-") + QString::number(m_clock->nowMicros());
    const QByteArray local = QFile::encodeName(probe);
    // Exclusive and without following links: a name planted in advance makes
    // the probe fail instead of touching someone else's file.
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    // True needs both steps to succeed: creating the probe and removing it again.
    return ::unlink(local.constData()) == 0;
}

} // namespace quorvanth
