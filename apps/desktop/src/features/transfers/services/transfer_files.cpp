#include "features/transfers/services/transfer_files.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvanth::TransferFiles {

QString partPath(const QString& localPath)
{
    return localPath + QStringLiteral(".part");
}

std::optional<qint64> fileSize(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

namespace {

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString candidate(const QString& path, int n)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    // "archive.tar.gz" keeps its last extension only; a leading dot is part
    // of the name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return folder + QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
}

} // namespace

QString uniquePath(const QString& path)
{
    if (!exists(path))
        return path;
    for (int n = 1;; ++n) {
        const QString next = candidate(path, n);
        if (!exists(next))
            return next;
    }
}

QString finishDownload(const QString& localPath, bool replace)
{
    const QByteArray part = QFile::encodeName(partPath(localPath));
    if (replace) {
        if (::rename(part.constData(), QFile::encodeName(localPath).constData()) != 0)
            throw std::runtime_error(std::string("could not rename the downloaded file: ") + std::strerror(errno));
        return localPath;
    }
    // link() never replaces an existing name, so a file that appears between
    // the check and the rename is not overwritten either.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = uniquePath(localPath);
        const QByteArray encoded = QFile::encodeName(target);
        if (::link(part.constData(), encoded.constData()) == 0) {
            ::unlink(part.constData());
            return target;
        }
        if (errno != EEXIST) {
            // A file system without hard links: fall back to a plain rename
            // of a name that was free a moment ago.
            if (errno == EPERM || errno == ENOTSUP || errno == EXDEV) {
                if (::rename(part.constData(), encoded.constData()) == 0)
                    return target;
            }
            throw std::runtime_error(std::string("could not rename the downloaded file: ") + std::strerror(errno));
        }
    }
    throw std::runtime_error("could not find a free name for the downloaded file");
}

} // namespace quorvanth::TransferFiles
