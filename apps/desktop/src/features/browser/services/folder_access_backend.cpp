/*
 * Turns a folder into a small JSON bookmark and later checks whether the same folder still stands
 * at that path. bookmark() records the resolved path with the device and inode numbers, and open()
 * compares them with what stat reports now. call() is the entry by method name: it checks the
 * argument types and forwards to these two. Refusals are raised as FolderAccessError with a code,
 * while a missing or replaced folder is an ordinary answer marked stale.
 */
#include "features/browser/services/folder_access_backend.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth {

namespace {

// Written into each bookmark and compared in open(), so changing it makes bookmarks already stored
// fail with RESOLVE_FAILED.
constexpr auto kFormat = "quorvanth-folder/1";

QString systemError(const QString& what, int error)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QByteArray FolderAccessBackend::bookmark(const QString& folderPath)
{
    if (folderPath.isEmpty() || !folderPath.startsWith(QLatin1Char('/')))
        throw FolderAccessError(QStringLiteral("BOOKMARK_FAILED"),
                                QStringLiteral("not an absolute path: ") + folderPath);
    const QByteArray local = QFile::encodeName(folderPath);
    char resolved[PATH_MAX];
    // Resolves links and ".." segments, so the bookmark names the real folder and not a link that
    // may later point elsewhere. It also fails when the path does not exist.
    if (!::realpath(local.constData(), resolved))
        throw FolderAccessError(QStringLiteral("BOOKMARK_FAILED"), systemError(folderPath, errno));
    struct stat st
    {
    };
    if (::stat(resolved, &st) != 0)
        throw FolderAccessError(QStringLiteral("BOOKMARK_FAILED"), systemError(folderPath, errno));
    if (!S_ISDIR(st.st_mode))
        throw FolderAccessError(QStringLiteral("BOOKMARK_FAILED"),
                                QStringLiteral("not a folder: ") + folderPath);
    const nlohmann::ordered_json data{{"format", kFormat},
                                      {"path", QFile::decodeName(resolved).toStdString()},
                                      {"device", static_cast<unsigned long long>(st.st_dev)},
                                      {"inode", static_cast<unsigned long long>(st.st_ino)}};
    return QByteArray::fromStdString(data.dump());
}

FolderAccessOpened FolderAccessBackend::open(const QByteArray& bookmark)
{
    nlohmann::json data;
    try {
        data = nlohmann::json::parse(bookmark.toStdString());
        // The numbers must be unsigned because they are read back as unsigned long long below. A
        // missing key or a "format" that is not text makes the JSON library throw, which the catch
        // turns into the same RESOLVE_FAILED.
        if (!data.is_object() || data.value("format", std::string()) != kFormat ||
            !data.at("path").is_string() || !data.at("device").is_number_unsigned() ||
            !data.at("inode").is_number_unsigned())
            throw std::invalid_argument("unknown layout");
    } catch (const std::exception&) {
        throw FolderAccessError(QStringLiteral("RESOLVE_FAILED"), QStringLiteral("not a folder bookmark"));
    }
    const QString path = QString::fromStdString(data.at("path").get<std::string>());
    const QByteArray local = QFile::encodeName(path);
    struct stat st
    {
    };
    // Gone or another folder at the same place: the user's folder is not
    // there any more, so the bookmark is stale.
    const bool stale = ::stat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                       st.st_dev != data.at("device").get<unsigned long long>() ||
                       st.st_ino != data.at("inode").get<unsigned long long>();
    // Listing a folder needs read permission and entering it needs execute permission. A stale
    // folder skips this test, so it is reported as stale and not as ACCESS_DENIED.
    if (!stale && ::access(local.constData(), R_OK | X_OK) != 0)
        throw FolderAccessError(QStringLiteral("ACCESS_DENIED"), path);
    // Stale paths are recorded too, and opening the same folder twice adds it twice.
    m_opened << path;
    return {path, stale};
}

QVariant FolderAccessBackend::call(const QString& method, const QVariant& argument)
{
    const QVariantMap args = argument.toMap();
    if (method == QLatin1String("bookmark")) {
        const QVariant path = args.value(QStringLiteral("path"));
        // The exact types are required, with no conversion: a number as "path" is refused. An
        // empty text passes here and is refused by bookmark() as BOOKMARK_FAILED.
        if (argument.typeId() != QMetaType::QVariantMap || path.typeId() != QMetaType::QString)
            throw FolderAccessError(QStringLiteral("BAD_ARGS"), QStringLiteral("path missing"));
        return bookmark(path.toString());
    }
    if (method == QLatin1String("open")) {
        const QVariant bytes = args.value(QStringLiteral("bookmark"));
        // The bookmark must arrive as a byte array; the same content passed as a QString gives
        // BAD_ARGS.
        if (argument.typeId() != QMetaType::QVariantMap || bytes.typeId() != QMetaType::QByteArray)
            throw FolderAccessError(QStringLiteral("BAD_ARGS"), QStringLiteral("bookmark missing"));
        const FolderAccessOpened opened = open(bytes.toByteArray());
        return QVariantMap{{QStringLiteral("path"), opened.path}, {QStringLiteral("stale"), opened.stale}};
    }
    throw FolderAccessError(QStringLiteral("NOT_IMPLEMENTED"), method);
}

} // namespace quorvanth
