#include "features/updater/services/update_installer.h"

#include "features/updater/services/update_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <memory>

namespace quorvanth {
namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<archive, decltype(&archive_write_free)>;

[[noreturn]] void refuse(const QString& entry, const char* why)
{
    throw UpdateError::plain(
        QStringLiteral("The update archive is not safe to unpack (%1: %2)").arg(entry, QLatin1String(why)));
}

// Components of a relative entry name; refused when absolute or climbing.
QStringList relativeParts(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        refuse(name, "absolute or empty path");
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            refuse(name, "path climbs out of the tree");
        if (part != QLatin1String("."))
            parts << part;
    }
    if (parts.isEmpty())
        refuse(name, "empty path");
    return parts;
}

// A link may only lead to another place inside the tree.
void checkLinkTarget(const QString& name, const QStringList& parts, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        refuse(name, "link to an absolute path");
    qsizetype depth = parts.size() - 1; // the link's folder
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            --depth;
        else if (part != QLatin1String("."))
            ++depth;
        if (depth < 0)
            refuse(name, "link leads out of the tree");
    }
}

void copyData(archive* in, archive* out, const QString& name)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot read %1 from the update archive: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(in))));
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot write %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out))));
    }
}

void unpack(const QString& archivePath, const QString& target)
{
    ReadArchive in(archive_read_new(), archive_read_free);
    archive_read_support_filter_xz(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        throw UpdateError::plain(QStringLiteral("Cannot open the update archive: %1")
                                     .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
    WriteArchive out(archive_write_disk_new(), archive_write_free);
    // Paths are made absolute under `target` (whose own path has no links)
    // after they passed the checks above, so libarchive's own refusal of
    // "..", and of writing through a link, still guard the rest.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_TIME);
    archive_write_disk_set_standard_lookup(out.get());

    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot read the update archive: %1")
                                         .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
        const QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        const QStringList parts = relativeParts(name);
        const mode_t type = archive_entry_filetype(entry);
        if (archive_entry_hardlink(entry))
            refuse(name, "hard link");
        if (type == AE_IFLNK)
            checkLinkTarget(name, parts, QString::fromUtf8(archive_entry_symlink(entry)));
        else if (type != AE_IFREG && type != AE_IFDIR)
            refuse(name, "neither a file, a folder nor a link");
        archive_entry_set_pathname(
            entry, QFile::encodeName(target + QLatin1Char('/') + parts.join(QLatin1Char('/'))).constData());
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, getuid());
        archive_entry_set_gid(entry, getgid());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot unpack %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out.get()))));
        if (type == AE_IFREG)
            copyData(in.get(), out.get(), name);
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot unpack %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out.get()))));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        throw UpdateError::plain(QStringLiteral("Cannot finish unpacking: %1")
                                     .arg(QString::fromLocal8Bit(archive_error_string(out.get()))));
}

} // namespace

void UpdateInstaller::extract(const QString& archive, const QString& target)
{
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        throw UpdateError::plain(QStringLiteral("Cannot create %1").arg(target));
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    try {
        unpack(archive, target);
    } catch (...) {
        QDir(target).removeRecursively();
        throw;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
}

bool UpdateInstaller::canReplace(const QString& installDirectory)
{
    const QFileInfo tree(installDirectory);
    if (!tree.isDir() || ::access(QFile::encodeName(installDirectory).constData(), W_OK) != 0)
        return false;
    const QString probe =
        tree.absolutePath() +
        QStringLiteral("/.quorvanth-update-probe-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write("probe") == 5 && file.flush();
    file.close();
    return QFile::remove(probe) && written;
}

void UpdateInstaller::swap(const QString& installed, const QString& staged)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(installed);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw UpdateError::plain(QStringLiteral("Cannot swap %1 and %2: %3")
                                     .arg(installed, staged, QString::fromLocal8Bit(strerror(errno))));
    // No exchange on this file system: move the old tree aside, the new one in,
    // and the old one back should that fail.
    const QString aside = installed + QStringLiteral(".old");
    QDir(aside).removeRecursively();
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(to.constData(), asideName.constData()) != 0)
        throw UpdateError::plain(QStringLiteral("Cannot move %1 aside: %2")
                                     .arg(installed, QString::fromLocal8Bit(strerror(errno))));
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rename(asideName.constData(), to.constData());
        throw UpdateError::plain(QStringLiteral("Cannot move %1 into place: %2")
                                     .arg(staged, QString::fromLocal8Bit(strerror(error))));
    }
    if (::rename(asideName.constData(), from.constData()) != 0)
        QDir(aside).removeRecursively();
}

void UpdateInstaller::sync(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw UpdateError::plain(QStringLiteral("Cannot open %1").arg(path));
    const int status = ::syncfs(fd);
    ::close(fd);
    if (status != 0)
        throw UpdateError::plain(QStringLiteral("Cannot flush %1 to disk").arg(path));
}

} // namespace quorvanth
