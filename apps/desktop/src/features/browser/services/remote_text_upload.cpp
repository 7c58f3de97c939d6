/*
 * Carries text held in memory through a private temporary file to the remote side, as one
 * coroutine that leaves no local copy on either outcome.
 */
#include "features/browser/services/remote_text_upload.h"

#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/private_cache_dir.h"

#include <QFile>

#include <stdexcept>

namespace quorvanth {

QCoro::Task<void> uploadText(std::shared_ptr<FileOperationsService> files,
                             std::shared_ptr<PrivateCacheDir> privateFiles, QString prefix, QString name,
                             QString remotePath, QString text)
{
    const QString local = privateFiles->createExclusive(prefix, name);
    try {
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
            !file.flush())
            throw std::runtime_error("cannot write the local copy");
        // Closed before the upload so that this handle is not held open while the coroutine is
        // suspended.
        file.close();
        co_await files->uploadFile(local, remotePath);
    } catch (...) {
        // Covers a failed write as well as a failed upload.
        QFile::remove(local);
        throw;
    }
    QFile::remove(local);
}

} // namespace quorvanth
