/*
 * Runs the browser's remote file operations as coroutines over the engine, with the connection
 * manager supplying the credentials. Operations that change or transfer something check their
 * remote paths inside the try block, so a bad path is logged and reported like an engine failure.
 * After the try, a failure is either rethrown as it came or turned into an AppError by failed().
 * The coroutines use members after they resume, so the service must outlive its running tasks;
 * paths are taken by value for the same reason.
 */
#include "features/browser/services/file_operations_service.h"

#include "core/errors/app_error.h"
#include "core/errors/exception_text.h"
#include "core/utils/log_categories.h"
#include "core/utils/shell_quote.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/server_credentials.h"

#include "bridge_generated/engine_lib_api.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace quorvanth {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

FileOperationsService::FileOperationsService(std::shared_ptr<ServerConnectionManager> manager,
                                             std::shared_ptr<bridge::EngineLibApi> engine)
    : m_manager(std::move(manager)), m_engine(std::move(engine))
{
}

// Throws InvalidRemotePathError for a path that is not plain and absolute. Nothing is normalised:
// "/srv//app" and "/srv/app/" pass as they are.
void FileOperationsService::checkRemotePath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        throw InvalidRemotePathError("not an absolute remote path: " + path.toStdString());
    // A NUL would cut the path short wherever it is read as a C string.
    if (path.contains(QChar(u'\0')))
        throw InvalidRemotePathError("a remote path with a NUL character");
    // Whole segments are compared, so "/srv/../etc" is refused while "/srv/..data" and "/srv/a.b"
    // pass.
    for (const QStringView segment : QStringView(path).split(QLatin1Char('/'))) {
        if (segment == u"." || segment == u"..")
            throw InvalidRemotePathError("a remote path with a \".\" or \"..\" segment: " +
                                         path.toStdString());
    }
}

QString FileOperationsService::chmodCommand(const QString& path, int mode)
{
    // Four octal digits: the special bits (setuid, setgid, sticky) and then the nine permission
    // bits.
    if (mode < 0 || mode > 07777)
        throw std::invalid_argument("a permission mode outside 0..7777 (octal): " + std::to_string(mode));
    checkRemotePath(path);
    // At least three digits: 0644 gives "644", 07 gives "007", and 04755 keeps all four as "4755".
    const QString octal = QString::number(mode, 8).rightJustified(3, QLatin1Char('0'));
    // The path check guarantees a leading slash, so chmod cannot take the path for an option;
    // quoting keeps spaces and shell characters in one argument.
    return QStringLiteral("chmod ") + octal + QLatin1Char(' ') + shellQuote(path);
}

// Asked of the manager for each operation rather than stored, so a call uses the credentials the
// manager holds at that time.
bridge::ConnectionArgs FileOperationsService::connectionArgs() const
{
    return connectionArgsOf(m_manager->credentials());
}

QCoro::Task<QList<FileItemModel>> FileOperationsService::listDirectory(QString path)
{
    qCDebug(qvBrowser).noquote() << QStringLiteral("Listing directory: ") + path;
    std::exception_ptr failure;
    try {
        QList<bridge::ApiFileEntry> entries = co_await m_engine->listDirectory(connectionArgs(), path);
        qCInfo(qvBrowser).noquote()
            << QStringLiteral("Received %1 entries from server for path: %2").arg(entries.size()).arg(path);
        // One line per entry only when somebody reads them: large folders
        // are re-listed often.
        if (qvBrowser().isDebugEnabled()) {
            for (const bridge::ApiFileEntry& entry : entries)
                qCDebug(qvBrowser).noquote() << QStringLiteral("  Entry: %1 (isDir: %2, size: %3)")
                                                    .arg(entry.name, boolText(entry.isDirectory))
                                                    .arg(entry.size);
        }
        // A large folder's entries are converted on a worker, not the UI thread.
        std::function<QList<FileItemModel>()> convert = [entries = std::move(entries)] {
            // Runs on another thread, so it works only on the entries it captured and touches no
            // member.
            QList<FileItemModel> items;
            items.reserve(entries.size());
            for (const bridge::ApiFileEntry& entry : entries)
                items << FileItemModel::fromApiFileEntry(entry);
            return items;
        };
        QFuture<QList<FileItemModel>> converted = QtConcurrent::run(std::move(convert));
        co_return co_await converted;
    } catch (...) {
        failure = std::current_exception();
    }
    qCCritical(qvBrowser).noquote() << QStringLiteral("Failed to list directory: ") +
                                           AppError::from(failure, subject(path)).logText();
    // The original exception goes on with its type intact; the AppError above serves only the log
    // line.
    std::rethrow_exception(failure);
}

// A failure is logged but not passed on. The caller gets "/" and cannot tell it from a server that
// really answered "/".
QCoro::Task<QString> FileOperationsService::getCurrentDirectory()
{
    try {
        co_return co_await m_engine->getCurrentDirectory(connectionArgs());
    } catch (...) {
        qCCritical(qvBrowser).nospace().noquote() << QStringLiteral("Failed to get the current directory")
                                                  << ": " << exceptionText(std::current_exception());
    }
    co_return QStringLiteral("/");
}

QCoro::Task<void> FileOperationsService::createDirectory(QString path)
{
    qCInfo(qvBrowser).noquote() << QStringLiteral("Creating directory: ") + path;
    std::exception_ptr failure;
    try {
        checkRemotePath(path);
        co_await m_engine->createDirectory(connectionArgs(), path);
        // Success leaves here, so whatever follows the try block is the failure path.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    throw failed(QStringLiteral("Failed to create directory"), failure, path);
}

QCoro::Task<qint64> FileOperationsService::uploadFile(QString localPath, QString remotePath)
{
    qCInfo(qvBrowser).noquote() << QStringLiteral("Uploading: %1 -> %2").arg(localPath, remotePath);
    std::exception_ptr failure;
    try {
        checkRemotePath(remotePath);
        // The engine's count is converted inside the try, so an exception from the conversion is
        // logged as a failed upload as well.
        co_return bridge::toSignedCount(
            co_await m_engine->uploadFile(connectionArgs(), localPath, remotePath));
    } catch (...) {
        failure = std::current_exception();
    }
    qCCritical(qvBrowser).nospace().noquote()
        << QStringLiteral("Failed to upload: ") + localPath << ": " << exceptionText(failure);
    std::rethrow_exception(failure);
}

QCoro::Task<qint64> FileOperationsService::downloadFile(QString remotePath, QString localPath)
{
    qCInfo(qvBrowser).noquote() << QStringLiteral("Downloading: %1 -> %2").arg(remotePath, localPath);
    std::exception_ptr failure;
    try {
        checkRemotePath(remotePath);
        co_return bridge::toSignedCount(
            co_await m_engine->downloadFile(connectionArgs(), remotePath, localPath));
    } catch (...) {
        failure = std::current_exception();
    }
    qCCritical(qvBrowser).nospace().noquote()
        << QStringLiteral("Failed to download: ") + remotePath << ": " << exceptionText(failure);
    // Unlike failed(), this keeps the exception's own type, as uploadFile() does.
    std::rethrow_exception(failure);
}

QCoro::Task<bridge::ExtractResult> FileOperationsService::extractArchive(QString archivePath,
                                                                         QString destination)
{
    qCInfo(qvBrowser).noquote()
        << QStringLiteral("Extracting archive: %1 to %2").arg(archivePath, destination);
    std::exception_ptr failure;
    try {
        checkRemotePath(archivePath);
        checkRemotePath(destination);
        const auto result = co_await m_engine->extractArchive(connectionArgs(), archivePath, destination);
        // The engine can also report a failure in its result instead of throwing. Throwing here
        // sends both kinds through the same handler.
        if (!result.success)
            throw AppError(ErrorCode::remoteError, archivePath, result.message);
        qCInfo(qvBrowser).noquote() << QStringLiteral("Archive extracted: ") + result.message;
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    throw failed(QStringLiteral("Failed to extract"), failure, archivePath);
}

QCoro::Task<void> FileOperationsService::deleteItem(QString path, bool isDirectory)
{
    qCDebug(qvBrowser).noquote()
        << QStringLiteral("Deleting: %1 (isDirectory: %2)").arg(path, boolText(isDirectory));
    std::exception_ptr failure;
    try {
        checkRemotePath(path);
        // The caller's flag alone picks the engine call; the entry's type is not looked up on the
        // server.
        if (isDirectory)
            co_await m_engine->deleteDirectory(connectionArgs(), path);
        else
            co_await m_engine->deleteFile(connectionArgs(), path);
        qCDebug(qvBrowser).noquote() << QStringLiteral("Deleted: ") + path;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    throw failed(QStringLiteral("Failed to delete"), failure, path);
}

QCoro::Task<void> FileOperationsService::rename(QString oldPath, QString newPath)
{
    qCInfo(qvBrowser).noquote() << QStringLiteral("Renaming: %1 -> %2").arg(oldPath, newPath);
    std::exception_ptr failure;
    try {
        // Both ends are checked before the engine is called, so a bad target leaves the entry
        // untouched.
        checkRemotePath(oldPath);
        checkRemotePath(newPath);
        co_await m_engine->renameItem(connectionArgs(), oldPath, newPath);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A name that is taken is the new one, not the entry being renamed.
    const AppError error = AppError::from(failure, subject(oldPath));
    // The error above is made only to choose the path. When "/srv/a" is renamed to an existing
    // "/srv/b", the report names "/srv/b"; any other failure names "/srv/a".
    throw failed(QStringLiteral("Failed to rename"), failure,
                 error.code() == ErrorCode::alreadyExists ? newPath : oldPath);
}

bool FileOperationsService::isExtractSupported()
{
    return m_engine->isExtractSupported(m_manager->credentials().protocol);
}

// chmod() works by running a shell command over SSH, hence the tie to this protocol. Letter case
// does not matter: "SFTP" matches too.
bool FileOperationsService::isChmodSupported()
{
    return m_manager->credentials().protocol.toLower() == QLatin1String("sftp");
}

QCoro::Task<void> FileOperationsService::chmod(QString path, int mode)
{
    qCInfo(qvBrowser).noquote() << QStringLiteral("Chmod: %1 to %2")
                                       .arg(path,
                                            QString::number(mode, 8).rightJustified(3, QLatin1Char('0')));
    std::exception_ptr failure;
    try {
        // Tested before the command is built, so nothing is sent over another protocol.
        if (!isChmodSupported())
            throw AppError(ErrorCode::notSupported, path, QStringLiteral("changing permissions needs SFTP"));
        const QString command = chmodCommand(path, mode);
        // A command that ran and failed comes back as a non-zero exit code, not as an exception,
        // so the result must be looked at.
        const bridge::SshCommandResult result =
            co_await m_engine->executeSshCommand(connectionArgs(), command);
        // The command's own words are all there is to tell why it failed.
        if (result.exitCode != 0)
            throw AppError(ErrorCode::remoteError, path, result.stderr.trimmed());
        qCInfo(qvBrowser).noquote() << QStringLiteral("Chmod done: ") + path;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    throw failed(QStringLiteral("Failed to change permissions"), failure, path);
}

// The host is filled in only while the manager has a state; otherwise the error carries the path
// alone.
ErrorSubject FileOperationsService::subject(const QString& path) const
{
    ErrorSubject s{path, {}};
    if (const auto& current = m_manager->state())
        s.host = current->host;
    return s;
}

// Logs the failure and returns the error instead of throwing it, so that callers write `throw
// failed(...)` and the compiler sees the coroutine end there.
AppError FileOperationsService::failed(const QString& what, std::exception_ptr failure,
                                       const QString& path) const
{
    AppError error = AppError::from(failure, subject(path));
    qCCritical(qvBrowser).noquote() << what + QStringLiteral(": ") + error.logText();
    return error;
}

} // namespace quorvanth
