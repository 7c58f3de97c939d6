/*
 * Gives a download its own partial file, tells that file apart from others by device and inode,
 * and finally moves it to its real name without overwriting anything unless asked. The work goes
 * straight to POSIX calls, because exclusive creation, hard links and no-replace renames make the
 * kernel decide in one step whether a name is free. A transfer creates its partial, keeps the
 * returned path and identity, and passes both back to measure, remove or find the file again. An
 * extended attribute holding the transfer id covers partials whose record was never saved. Nothing
 * is cached here; the file system is the only state apart from the test hook.
 */
#include "features/transfers/services/transfer_files.h"

#include "features/transfers/services/transfer_files_testing.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>

namespace quorvanth::TransferFiles {

namespace {

// The function-local static is built on first use and shared by the setter and hardLink. A hook
// has to behave like link(2): return 0 or set errno, since placeWithoutReplacing picks its next
// step from errno.
std::function<int(const char*, const char*)>& linkHook()
{
    static std::function<int(const char*, const char*)> hook;
    return hook;
}

int hardLink(const char* from, const char* to)
{
    if (const auto& hook = linkHook())
        return hook(from, to);
    return ::link(from, to);
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

constexpr const char* kCreatorAttribute = "user.quorvanth.transfer";

// Takes the error as a value, so callers that clean up first must save errno before their close or
// unlink calls can change it.
[[noreturn]] void fail(int error, const QString& what)
{
    throw std::system_error(error, std::generic_category(), what.toStdString());
}

// lstat does not follow links, so a dangling symbolic link still counts as a taken name.
bool exists(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// Device and inode together name one file whatever it is called: a rename or a hard link keeps the
// text, a copy gets a new one. Device 5 and inode 42 give "5:42".
QString identityText(const struct stat& st)
{
    return QString::number(quint64(st.st_dev)) + QLatin1Char(':') + QString::number(quint64(st.st_ino));
}

// Links, folders and devices read as no file, so a symbolic link put at a partial's path is never
// taken for the partial.
std::optional<struct stat> regularFile(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

// For "/d/archive.tar.gz" and n = 1, the folder is "/d/", the last dot is at 11, and the result is
// "/d/archive.tar (1).gz". For ".bashrc" the dot is at 0, so the result is ".bashrc (1)". Without
// a slash the folder is empty and the whole path is the name.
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
    // Joined, never substituted: a name holding "%1" stays as it is.
    return folder + stem + QLatin1String(" (") + QString::number(n) + QLatin1Char(')') + ext;
}

// Copies the file into a new file of that name that no other file had: for
// file systems that neither link nor rename without replacing.
bool copyExclusive(const QString& from, const QString& to)
{
    // O_EXCL makes the creation itself the test for a free name; EEXIST is the one failure
    // reported as false, so the caller can try another name.
    const int out = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        if (errno == EEXIST)
            return false;
        fail(errno, QStringLiteral("could not create ") + to);
    }
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    // A source that cannot be opened is carried in error rather than thrown here, so the new empty
    // target is still closed and removed below.
    int error = in < 0 ? errno : 0;
    char buffer[1 << 16];
    while (!error) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                error = errno;
            continue;
        }
        // write may take less than it was given: of 65536 bytes it might accept 40000, and the
        // next round sends the remaining 25536 from offset 40000. An interrupted call leaves done
        // unchanged and is repeated.
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
    }
    // The data must reach the disk before the source is unlinked, or a power loss could take both
    // copies.
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (in >= 0)
        ::close(in);
    // close can report a late write error, which counts as a failed copy; an earlier error is kept
    // because it is the cause.
    if (::close(out) != 0 && !error)
        error = errno;
    // The half-written target goes and the source stays, so the download is still complete under
    // its partial name.
    if (error) {
        ::unlink(encoded(to).constData());
        fail(error, QStringLiteral("could not copy the downloaded file to ") + to);
    }
    ::unlink(encoded(from).constData());
    return true;
}

// Gives `part` the name `target` unless a file has it: true when done, false
// when the name is taken.
bool placeWithoutReplacing(const QByteArray& part, const QString& target)
{
    const QByteArray name = encoded(target);
    if (hardLink(part.constData(), name.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // These codes mean that linking is impossible here (no support, another file system, too many
    // links), so the next method is tried. Any other code is a real failure and throws.
    if (errno != EPERM && errno != ENOTSUP && errno != EXDEV && errno != EMLINK && errno != ENOSYS)
        fail(errno, QStringLiteral("could not give the downloaded file its name ") + target);
    // No hard links here: a rename that refuses to replace does the same.
    if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // EINVAL is how a file system without support for RENAME_NOREPLACE answers; only then does the
    // slower copy run.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        fail(errno, QStringLiteral("could not give the downloaded file its name ") + target);
    return copyExclusive(QFile::decodeName(part), target);
}

} // namespace

void setLinkForTesting(std::function<int(const char*, const char*)> link)
{
    linkHook() = std::move(link);
}

QString partPath(const QString& localPath, const QString& transferId)
{
    return localPath + QLatin1Char('.') + transferId + QLatin1String(".part");
}

namespace {

// With target "/d/a.iso" and id "T", n = 0 gives "/d/a.iso.T.part" and n = 2 gives
// "/d/a.iso.T-2.part". createPartial and findOwnUnrecordedPartial must build the same names in the
// same order.
QString candidatePartPath(const QString& localPath, const QString& transferId, int n)
{
    return n == 0 ? partPath(localPath, transferId)
                  : partPath(localPath, transferId + QLatin1Char('-') + QString::number(n));
}

} // namespace

Partial createPartial(const QString& localPath, const QString& transferId)
{
    for (int n = 0; n < 1000; ++n) {
        const QString path = candidatePartPath(localPath, transferId, n);
        const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(errno, QStringLiteral("could not create ") + path);
        }
        struct stat st
        {
        };
        // errno is saved at once, because marking and closing the file may overwrite it. Reading
        // the identity through the descriptor describes the file just created, even if its name
        // has changed hands.
        const int statError = ::fstat(fd, &st) == 0 ? 0 : errno;
        // Best effort: it lets a restart recognise a partial file created
        // just before the app ended, before its record was saved.
        const QByteArray id = transferId.toUtf8();
        ::fsetxattr(fd, kCreatorAttribute, id.constData(), size_t(id.size()), 0);
        ::close(fd);
        if (statError) {
            ::unlink(encoded(path).constData());
            fail(statError, QStringLiteral("could not read ") + path);
        }
        return Partial{path, identityText(st)};
    }
    fail(EEXIST, QStringLiteral("no free name for the partial file of ") + localPath);
}

// createPartial moves to the next number only when a name is taken, so this walks the same order
// and stops at the first name without a regular file. A file with no mark or another id is passed
// over.
std::optional<Partial> findOwnUnrecordedPartial(const QString& localPath, const QString& transferId)
{
    const QByteArray id = transferId.toUtf8();
    for (int n = 0; n < 1000; ++n) {
        const QString path = candidatePartPath(localPath, transferId, n);
        const auto st = regularFile(path);
        if (!st)
            return std::nullopt;
        char creator[128];
        const ssize_t len =
            ::lgetxattr(encoded(path).constData(), kCreatorAttribute, creator, sizeof creator);
        // The length is compared first: a missing attribute gives -1 and can never match. The
        // value has no terminating zero, so len sets its end.
        if (len == id.size() && QByteArray(creator, int(len)) == id)
            return Partial{path, identityText(*st)};
    }
    return std::nullopt;
}

std::optional<QString> identityOf(const QString& path)
{
    const auto st = regularFile(path);
    if (!st)
        return std::nullopt;
    return identityText(*st);
}

// Size and modification time are included so that an edit in place, which keeps the inode, still
// changes the stamp.
std::optional<QString> sourceStampOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds become one number: 1700000000 s and 5 ns give 1700000000000000005.
    const qint64 modified = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return QStringLiteral("%1:%2:%3:%4")
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_size))
        .arg(modified);
}

std::optional<qint64> fileSize(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

std::optional<qint64> ownPartialSize(const QString& path, const QString& identity)
{
    const auto st = regularFile(path);
    if (!st || identityText(*st) != identity)
        return std::nullopt;
    return qint64(st->st_size);
}

// A missing file has no identity and so never equals the given one; the answer is then false and
// nothing is unlinked.
bool removeOwnPartial(const QString& path, const QString& identity)
{
    return identityOf(path) == identity && ::unlink(encoded(path).constData()) == 0;
}

std::vector<MarkedPartial> markedPartialsIn(const QString& folder)
{
    std::vector<MarkedPartial> found;
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(QLatin1String(".part")))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const auto st = regularFile(path);
        if (!st)
            continue;
        char creator[128];
        const ssize_t len =
            ::lgetxattr(encoded(path).constData(), kCreatorAttribute, creator, sizeof creator);
        // A file without the mark gives -1, as does a mark longer than the buffer; both are left
        // out, so callers see only files with a readable id.
        if (len > 0)
            found.push_back({path, identityText(*st), QString::fromUtf8(creator, int(len))});
    }
    ::closedir(dir);
    return found;
}

bool hasSecondName(const QString& path)
{
    const auto st = regularFile(path);
    return st && st->st_nlink > 1;
}

QString remotePartPath(const QString& remotePath, const QString& transferId)
{
    return partPath(remotePath, transferId);
}

// The answer holds only for the moment of the check. Whoever creates the file must still use a
// call that refuses to replace, as linkIntoPlace does.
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

QString linkIntoPlace(const QString& partialPath, const QString& localPath, bool replace)
{
    const QByteArray part = encoded(partialPath);
    if (replace) {
        // rename swaps the target in one step, so readers see the old file or the new one, never a
        // partial one. If both names already belong to the same file, POSIX leaves both in place.
        if (::rename(part.constData(), encoded(localPath).constData()) != 0)
            fail(errno, QStringLiteral("could not give the downloaded file its name ") + localPath);
        return localPath;
    }
    // Each step refuses to replace, so a file that appears between the
    // choice of a free name and the rename is never overwritten.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The free name is chosen anew each round: if "a (1).iso" is taken just after the check,
        // placing it returns false and the next round finds "a (2).iso".
        const QString target = uniquePath(localPath);
        if (placeWithoutReplacing(part, target))
            return target;
    }
    fail(EEXIST, QStringLiteral("no free name for ") + localPath);
}

// Covers a run that ended between giving the file its final name and saving that fact. The link or
// rename kept the inode, so the finished file is found by identity even if it got a numbered name.
std::optional<QString> findCompletedCopy(const QString& partialPath, const QString& identity)
{
    const QString folder = QFileInfo(partialPath).absolutePath();
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(dir)) {
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        const bool dots = entry->d_name[0] == '.' &&
                          (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0));
        // The partial itself has the wanted identity and must be skipped, or it would be reported
        // as the finished file. The paths are compared as text, so partialPath has to be absolute
        // like folder.
        if (dots || path == partialPath)
            continue;
        if (identityOf(path) == identity) {
            found = path;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace quorvanth::TransferFiles
