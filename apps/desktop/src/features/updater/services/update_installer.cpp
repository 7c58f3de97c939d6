/*
 * Unpacks an update archive into a staging folder and exchanges that folder with the installed
 * tree. extract() checks each entry's name, type and size while unpacking, then follows the links
 * in the finished tree, and keeps the result only if the caller accepts the digest of the bytes
 * read. requireProgram() and canReplace() answer whether the new tree holds its program and
 * whether the old one can be replaced; swap() does the exchange and sync() flushes a file system.
 * Failures are thrown as UpdateError, except in canReplace(), which answers false.
 */
#include "features/updater/services/update_installer.h"

#include "features/updater/services/update_error.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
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
    // Empty and "." parts vanish, so "./bin//app" becomes "bin", "app". Any ".." is refused, even
    // in "a/../b", which would stay inside.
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
    // For the link "lib/x" the depth starts at 1: "../share/y" goes 0, 1, 2 and passes, while
    // "../../y" reaches -1 and is refused. The test runs at each step, so a target that leaves the
    // tree and comes back is refused too. Only the text is judged here; checkLinksStayInside()
    // follows the real links later.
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

// What the unpacking has produced so far, against its limits.
struct Budget
{
    UpdateInstaller::Limits limits;
    qint64 bytes = 0;
    qint64 entries = 0;

    void addEntry(const QString& name)
    {
        // Counted before the comparison, so exactly maxEntries entries are accepted.
        if (++entries > limits.maxEntries)
            refuse(name, "the archive holds too many entries");
    }
    // `end` is where the entry's data reaches; holes count as written.
    void checkBytes(const QString& name, qint64 entryStart, qint64 end)
    {
        // `entryStart` is the total of the finished entries and `end` is relative to this entry. A
        // negative end is refused before it enters the sum.
        if (end < 0 || entryStart + end > limits.maxBytes)
            refuse(name, "the archive unpacks to too much data");
    }
};

void copyData(archive* in, archive* out, const QString& name, Budget& budget)
{
    // The shared total moves only once the entry is complete; until then each check adds this
    // entry's reach to the fixed start, so no block is counted twice.
    const qint64 start = budget.bytes;
    qint64 reached = 0;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            budget.bytes = start + reached;
            return;
        }
        // Warnings from libarchive count as failures too, here and in unpack(), so a damaged entry
        // is never half accepted.
        if (status != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot read %1 from the update archive: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(in))));
        // Blocks carry offsets and may skip holes: 10 bytes at offset 1000 bring the reach to
        // 1010. The limit is checked before the block is written.
        reached = std::max(reached, qint64(offset) + qint64(size));
        budget.checkBytes(name, start, reached);
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot write %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out))));
    }
}

// Feeds libarchive from the file and hashes every byte it hands over, so the
// digest is that of exactly the bytes that were unpacked.
struct HashingSource
{
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    // libarchive reads from this buffer after the callback returns, so it must stay alive and
    // unchanged until the next call.
    QByteArray block = QByteArray(64 * 1024, Qt::Uninitialized);

    static la_ssize_t read(archive* a, void* self, const void** buffer)
    {
        auto* source = static_cast<HashingSource*>(self);
        const qint64 got = source->file.read(source->block.data(), source->block.size());
        // The callback's contract: -1 with an error set for a failure, 0 for the end of the file,
        // otherwise the number of bytes in the buffer.
        if (got < 0) {
            archive_set_error(a, EIO, "%s", source->file.errorString().toLocal8Bit().constData());
            return -1;
        }
        source->hash.addData(QByteArrayView(source->block.constData(), got));
        *buffer = source->block.constData();
        return la_ssize_t(got);
    }

    // The digest of the whole file: what libarchive did not need is read too.
    QByteArray finish()
    {
        for (;;) {
            const qint64 got = file.read(block.data(), block.size());
            if (got < 0)
                throw UpdateError::plain(
                    QStringLiteral("Cannot read the update archive: %1").arg(file.errorString()));
            if (got == 0)
                return hash.result();
            hash.addData(QByteArrayView(block.constData(), got));
        }
    }
};

// Opens `relative` below the folder `root` as the kernel resolves it, every
// link followed, failing with EXDEV where the walk would leave the folder.
int openBeneath(int root, const QByteArray& relative, int flags)
{
    // Zeroed because the kernel rejects a mode given without a creating flag. The result is a
    // descriptor the caller must close, or -1 with errno set.
    open_how how{};
    how.flags = std::uint64_t(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return int(::syscall(SYS_openat2, root, relative.constData(), &how, sizeof how));
}

// Owns a folder descriptor. The constructor throws when the open fails, so the destructor only
// ever closes a valid one; copying is barred because two owners would close it twice.
class Folder
{
public:
    explicit Folder(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd < 0)
            throw UpdateError::plain(QStringLiteral("Cannot open %1").arg(path));
    }
    ~Folder() { ::close(m_fd); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A link's text may look harmless and still lead out through other links
// ("up -> .." beside "esc -> up/.."), so each one is followed through the
// finished tree. A link to a name that does not exist leads nowhere.
void checkLinksStayInside(const QString& target, const QStringList& links)
{
    const Folder root(target);
    for (const QString& link : links) {
        // O_PATH resolves the name without opening the file for reading, so the target's own read
        // permission does not matter. The last component is followed as well, since O_NOFOLLOW is
        // not given.
        const int fd = openBeneath(root.fd(), QFile::encodeName(link), O_PATH);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno == ENOENT)
            continue;
        if (errno == EXDEV)
            refuse(link, "link leads out of the tree");
        if (errno == ELOOP)
            refuse(link, "links that never end");
        refuse(link, "link that cannot be followed");
    }
}

// Unpacks the archive below `target` and returns the SHA-256 of the whole file. It throws at the
// first problem and leaves what it has written so far; extract() clears that away.
QByteArray unpack(const QString& archivePath, const QString& target, const UpdateInstaller::Limits& limits)
{
    // Declared before the reader, so it is destroyed after it: libarchive holds a pointer to it.
    HashingSource source;
    source.file.setFileName(archivePath);
    if (!source.file.open(QIODevice::ReadOnly))
        throw UpdateError::plain(
            QStringLiteral("Cannot open the update archive: %1").arg(source.file.errorString()));
    ReadArchive in(archive_read_new(), archive_read_free);
    // Only xz and tar are enabled, so an archive in another format fails to open or read.
    archive_read_support_filter_xz(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open(in.get(), &source, nullptr, &HashingSource::read, nullptr) != ARCHIVE_OK)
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

    Budget budget{limits};
    QStringList links;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot read the update archive: %1")
                                         .arg(QString::fromLocal8Bit(archive_error_string(in.get()))));
        // The UTF-8 form is null when libarchive cannot convert the name; the raw bytes are used
        // then.
        const QString name =
            QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                 : archive_entry_pathname(entry));
        budget.addEntry(name);
        const QStringList parts = relativeParts(name);
        const mode_t type = archive_entry_filetype(entry);
        // Refused outright, because a hard link names a second path that none of the checks here
        // look at.
        if (archive_entry_hardlink(entry))
            refuse(name, "hard link");
        // A link is judged by its text now and noted for the final walk. A regular file's declared
        // size is checked before anything is written, and copyData() then checks the data that
        // really arrives.
        if (type == AE_IFLNK) {
            checkLinkTarget(name, parts, QString::fromUtf8(archive_entry_symlink(entry)));
            links << parts.join(QLatin1Char('/'));
        } else if (type != AE_IFREG && type != AE_IFDIR)
            refuse(name, "neither a file, a folder nor a link");
        else if (type == AE_IFREG)
            budget.checkBytes(name, budget.bytes, qint64(archive_entry_size(entry)));
        // The path is rebuilt from the checked parts, not from the raw name, so what was examined
        // is what gets written.
        archive_entry_set_pathname(
            entry, QFile::encodeName(target + QLatin1Char('/') + parts.join(QLatin1Char('/'))).constData());
        // The mask drops setuid, setgid and sticky bits and write access for group and others:
        // 04777 becomes 0755 and 0664 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, getuid());
        archive_entry_set_gid(entry, getgid());
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot unpack %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out.get()))));
        if (type == AE_IFREG)
            copyData(in.get(), out.get(), name, budget);
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            throw UpdateError::plain(QStringLiteral("Cannot unpack %1: %2")
                                         .arg(name, QString::fromLocal8Bit(archive_error_string(out.get()))));
    }
    // Closing also applies the folder modes and times that libarchive puts off until the end, so
    // its failure counts as a failed unpacking.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        throw UpdateError::plain(QStringLiteral("Cannot finish unpacking: %1")
                                     .arg(QString::fromLocal8Bit(archive_error_string(out.get()))));
    // Must wait until everything is unpacked, as a link may come earlier in the archive than the
    // names it leads through.
    checkLinksStayInside(target, links);
    return source.finish();
}

} // namespace

// `target` must be a folder that may be lost: whatever it holds is deleted first, and again on any
// failure. The caller's `acceptDigest` sees the digest only after unpacking, because it is
// computed from the same bytes that were unpacked.
void UpdateInstaller::extract(const QString& archive, const QString& target,
                              const std::function<bool(const QByteArray& sha256)>& acceptDigest,
                              std::optional<Limits> limits)
{
    if (!limits)
        limits = Limits::forArchiveOf(QFileInfo(archive).size());
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        throw UpdateError::plain(QStringLiteral("Cannot create %1").arg(target));
    // Only the owner may enter while the content is not yet accepted; the usual access for others
    // follows after acceptance.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    try {
        const QByteArray digest = unpack(archive, target, *limits);
        // A missing callback counts as a refusal.
        if (!acceptDigest || !acceptDigest(digest))
            throw UpdateError::plain(QStringLiteral("Signature verification failed: the update archive "
                                                    "changed after it was verified"));
    } catch (...) {
        QDir(target).removeRecursively();
        throw;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
}

UpdateInstaller::Limits UpdateInstaller::Limits::forArchiveOf(qint64 archiveBytes)
{
    constexpr qint64 kFloor = qint64(2) << 30;
    constexpr qint64 kMaxEntries = 100'000;
    // Compared by division, since multiplying first could overflow. An archive of 100 MiB would
    // give 800 MiB and gets the 2 GiB floor; one of 300 MiB gets 2400 MiB.
    const qint64 scaled = archiveBytes > std::numeric_limits<qint64>::max() / 8
                              ? std::numeric_limits<qint64>::max()
                              : qint64(8) * archiveBytes;
    return Limits{std::max(scaled, kFloor), kMaxEntries};
}

void UpdateInstaller::requireProgram(const QString& tree, const QString& relative)
{
    const Folder root(tree);
    const int fd = openBeneath(root.fd(), QFile::encodeName(relative), O_PATH);
    struct stat st
    {
    };
    // A link to a program is accepted if it stays inside the tree, as the descriptor refers to the
    // resolved file. It must be a regular file its owner may execute.
    const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
    if (fd >= 0)
        ::close(fd);
    if (!regular)
        throw UpdateError::plain(
            QStringLiteral("The update holds no program %1 inside its own tree").arg(relative));
}

bool UpdateInstaller::canReplace(const QString& installDirectory)
{
    const QFileInfo tree(installDirectory);
    if (!tree.isDir() || ::access(QFile::encodeName(installDirectory).constData(), W_OK) != 0)
        return false;
    // The probe goes into the parent folder, because swap() renames entries there. NewOnly makes
    // the open fail rather than overwrite an existing file.
    const QString probe =
        tree.absolutePath() +
        QStringLiteral("/.quorvanth-update-probe-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write("probe") == 5 && file.flush();
    file.close();
    // The removal stands first so that the probe is deleted even when writing it failed.
    return QFile::remove(probe) && written;
}

void UpdateInstaller::swap(const QString& installed, const QString& staged)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(installed);
    // Exchanges both names in one atomic step, so `installed` exists at every moment. Afterwards
    // `staged` holds the old tree.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0)
        return;
    // Only errors that mean "exchange not supported" go on to the renames below; others, such as a
    // missing permission, are reported at once.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        throw UpdateError::plain(QStringLiteral("Cannot swap %1 and %2: %3")
                                     .arg(installed, staged, QString::fromLocal8Bit(strerror(errno))));
    // No exchange on this file system: move the old tree aside, the new one in,
    // and the old one back should that fail.
    const QString aside = installed + QStringLiteral(".old");
    // A leftover from an earlier run would make the rename onto this name fail if it is not empty.
    QDir(aside).removeRecursively();
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(to.constData(), asideName.constData()) != 0)
        throw UpdateError::plain(QStringLiteral("Cannot move %1 aside: %2")
                                     .arg(installed, QString::fromLocal8Bit(strerror(errno))));
    if (::rename(from.constData(), to.constData()) != 0) {
        // Saved first, because the rename that restores the old tree may overwrite errno.
        const int error = errno;
        ::rename(asideName.constData(), to.constData());
        throw UpdateError::plain(QStringLiteral("Cannot move %1 into place: %2")
                                     .arg(staged, QString::fromLocal8Bit(strerror(error))));
    }
    // Puts the old tree where the atomic exchange would have left it. The new tree is already in
    // place, so a failure here only deletes the old one and is not thrown.
    if (::rename(asideName.constData(), from.constData()) != 0)
        QDir(aside).removeRecursively();
}

void UpdateInstaller::sync(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw UpdateError::plain(QStringLiteral("Cannot open %1").arg(path));
    // Flushes the whole file system that holds `path`, so the files in the tree need no flush of
    // their own. `path` must be a folder, or the open above fails.
    const int status = ::syncfs(fd);
    ::close(fd);
    if (status != 0)
        throw UpdateError::plain(QStringLiteral("Cannot flush %1 to disk").arg(path));
}

} // namespace quorvanth
