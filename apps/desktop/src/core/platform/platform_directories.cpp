/*
 * Derives the application's directories from Qt's standard locations and creates the support and
 * temporary ones on request. writableLocation() turns an empty answer into an exception,
 * ensurePrivateDirectory() makes missing levels one by one, and temporaryDirectory() adds stricter
 * checks on the final directory.
 */
#include "core/platform/platform_directories.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth {
namespace {

const QString kAppDirectoryName = QStringLiteral("quorvanth");

QString writableLocation(QStandardPaths::StandardLocation location, const char* what)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        throw PlatformDirectoryError(std::string("Could not determine the ") + what + " directory");
    return QDir::cleanPath(path);
}

// The error number comes in by value, because the calls that build the message may change errno.
[[noreturn]] void throwErrno(const char* what, const QString& path, int error)
{
    throw PlatformDirectoryError(std::string(what) + " " + path.toStdString() + ": " + std::strerror(error));
}

} // namespace

QString PlatformDirectories::documentsDirectory()
{
    return writableLocation(QStandardPaths::GenericDataLocation, "documents");
}

QString PlatformDirectories::boxDirectory()
{
    return documentsDirectory() + QLatin1Char('/') + kAppDirectoryName;
}

QString PlatformDirectories::applicationSupportDirectory()
{
    const QString path =
        writableLocation(QStandardPaths::GenericDataLocation, "data") + QLatin1Char('/') + kAppDirectoryName;
    ensurePrivateDirectory(path);
    return path;
}

QString PlatformDirectories::temporaryDirectory()
{
    const QString path = writableLocation(QStandardPaths::GenericCacheLocation, "cache") + QLatin1Char('/') +
                         kAppDirectoryName + QStringLiteral("/tmp");
    ensurePrivateDirectory(path);

    const QByteArray native = QFile::encodeName(path);
    struct stat info
    {
    };
    // lstat does not follow symbolic links, so a link in place of the directory fails the S_ISDIR
    // test below even when it points to a directory of this user.
    if (::lstat(native.constData(), &info) != 0)
        throwErrno("Could not inspect the temporary directory", path, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw PlatformDirectoryError("The temporary directory " + path.toStdString() +
                                     " is not a directory owned by this user");
    // An existing directory keeps its mode in ensurePrivateDirectory(), so one found at 0755 is
    // narrowed to 0700 here. The type check has to come first, as chmod follows links.
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throwErrno("Could not make the temporary directory private", path, errno);
    return path;
}

void PlatformDirectories::ensurePrivateDirectory(const QString& path)
{
    // "/a/b/../c" becomes "/a/c", which the loop then builds up as "/a" and "/a/c".
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        // EEXIST is also reported for a plain file of that name; the next level or the check after
        // the loop then fails.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        // An existing parent we may not write to (e.g. /home) reports EACCES;
        // only a component that is really missing is an error.
        const int error = errno;
        struct stat info
        {
        };
        // stat may overwrite errno, so the message uses the value saved from mkdir.
        if (::stat(native.constData(), &info) != 0)
            throwErrno("Could not create the directory", current, error);
    }
    struct stat info
    {
    };
    // stat follows links, so a symbolic link to a directory is accepted here.
    if (::stat(QFile::encodeName(absolute).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw PlatformDirectoryError("Not a directory: " + absolute.toStdString());
}

} // namespace quorvanth
