/*
 * Keeps local copies of remote files in one directory that only the current user can enter.
 * ensure() creates or checks that directory and has to succeed before files are placed in it;
 * createExclusive() calls it itself, while previewPath() only computes a name. Preview names are
 * derived from server and path and so repeat, whereas exclusive names carry the time and are new
 * for each call. cleanupIfDue() removes old files of both sorts, at most once per interval.
 */
#include "features/browser/services/private_cache_dir.h"

#include "core/utils/clock.h"
#include "features/browser/models/file_item_model.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth {

namespace {

QString errorText(const QString& path, int error)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The part of a remote name that is kept for the local copy: its extension
// (so viewers and the editor recognise the type), letters and digits only.
QString keptExtension(const QString& name)
{
    // Only the last dot counts, so "a.tar.gz" keeps ".gz". The dot and what follows may take 16
    // characters together; a longer ending is dropped whole, not shortened.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot > 16)
        return {};
    QString extension;
    for (const QChar c : name.mid(dot + 1)) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            extension += c;
    }
    return extension.isEmpty() ? QString() : QStringLiteral(".") + extension;
}

} // namespace

PrivateCacheDir::PrivateCacheDir(QString root, std::shared_ptr<const Clock> clock)
    : m_root(std::move(root)), m_clock(std::move(clock))
{
}

QString PrivateCacheDir::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/quorvanth/files");
}

void PrivateCacheDir::ensure() const
{
    const QByteArray local = QFile::encodeName(m_root);
    // An existing entry is accepted here only for the moment; the checks below decide whether it
    // can be used.
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST) {
        // Missing parents are ordinary (a fresh home); the last level is ours.
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(m_root).path()) ||
            (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST))
            throw PrivateCacheError(errorText(m_root, errno).toStdString());
    }
    struct stat st
    {
    };
    // lstat does not follow links, so a symbolic link at this place fails the directory test even
    // when it points to a directory.
    if (::lstat(local.constData(), &st) != 0)
        throw PrivateCacheError(errorText(m_root, errno).toStdString());
    if (!S_ISDIR(st.st_mode))
        throw PrivateCacheError((m_root + QStringLiteral(" is not a directory")).toStdString());
    if (st.st_uid != ::geteuid())
        throw PrivateCacheError((m_root + QStringLiteral(" belongs to another user")).toStdString());
    // Removes access for group and others from an existing directory: mode 0755 masked with 077
    // leaves 055, so it is set to 0700, while 0700 leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(local.constData(), 0700) != 0)
        throw PrivateCacheError(errorText(m_root, errno).toStdString());
}

QString PrivateCacheDir::previewPath(const QString& serverId, const QString& remotePath,
                                     const QString& fileName) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(serverId.toUtf8());
    // The zero byte separates the two parts. Without it, server "ab" with path "c" and server "a"
    // with path "bc" would hash alike and share one copy.
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(remotePath.toUtf8());
    // The same server and path must give the same name each time, since the preview lookup finds
    // its cached copy by it. 40 hex digits keep 160 bits of the hash.
    return m_root + QStringLiteral("/preview_") + QString::fromLatin1(hash.result().toHex().left(40)) +
           keptExtension(fileName);
}

QString PrivateCacheDir::createExclusive(const QString& prefix, const QString& name) const
{
    // The name becomes the last part of a local path, so it is checked before anything is created.
    if (!FileItemModel::isSafeName(name))
        throw PrivateCacheError("not a usable file name");
    ensure();
    const QString base = m_root + QLatin1Char('/') + prefix + QLatin1Char('_') +
                         QString::number(m_clock->nowMicros() / 1000) + QLatin1Char('_');
    // The first try has no counter: "edit_1700000000000_a.txt", then "edit_1700000000000_1_a.txt"
    // if that name is taken. Only EEXIST leads to another try; other errors are raised at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path =
            base + (attempt ? QString::number(attempt) + QLatin1Char('_') : QString()) + name;
        const QByteArray local = QFile::encodeName(path);
        // O_EXCL makes the check and the creation one step, so two callers cannot receive the same
        // file.
        const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throw PrivateCacheError(errorText(path, errno).toStdString());
    }
    throw PrivateCacheError((base + name + QStringLiteral(": no free name")).toStdString());
}

// The result says whether a sweep was due, not whether files were removed; it is true even when
// the directory cannot be opened.
bool PrivateCacheDir::cleanupIfDue()
{
    const qint64 now = m_clock->nowMicros();
    if (m_lastCleanup && now - *m_lastCleanup < kCleanupEveryMicros)
        return false;
    // Set before the directory is opened, so a failed attempt also waits for the next interval.
    m_lastCleanup = now;
    const QByteArray local = QFile::encodeName(m_root);
    DIR* dir = ::opendir(local.constData());
    if (!dir)
        return true;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st
        {
        };
        // Looks at the entry itself and not at a link's target. Folders, links and the "." and
        // ".." entries are not regular files and stay.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Brought to microseconds to match the clock: 5 s and 250000 ns become 5000250.
        const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000000 + st.st_mtim.tv_nsec / 1000;
        if (now - modified > kMaxAgeMicros)
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
    return true;
}

} // namespace quorvanth
