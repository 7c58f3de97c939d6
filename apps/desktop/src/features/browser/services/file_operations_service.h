#pragma once

#include "core/di/provider_container.h"
#include "features/browser/models/file_item_model.h"

#include "bridge_generated/records.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

namespace quorvanth::bridge {
class EngineLibApi;
struct ConnectionArgs;
} // namespace quorvanth::bridge

namespace quorvanth {

class AppError;
struct ErrorSubject;
class ServerConnectionManager;

// A remote path an operation refuses: not absolute, or with NUL, or with a
// "." or ".." segment.
class InvalidRemotePathError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The browser's only access to remote files: each call sends the connected
// server's credentials (read at its start) with its own arguments to the
// engine. Without a connected server, calls fail or answer as documented.
class FileOperationsService
{
public:
    FileOperationsService(std::shared_ptr<ServerConnectionManager> manager,
                          std::shared_ptr<bridge::EngineLibApi> engine);

    // Listing and transfers raise what the engine raised (ApiError with its
    // trust details and transferred bytes included); the queue and the trust
    // gate read those.
    QCoro::Task<QList<FileItemModel>> listDirectory(QString path);
    // "/" when it cannot be read.
    QCoro::Task<QString> getCurrentDirectory();
    QCoro::Task<qint64> uploadFile(QString localPath, QString remotePath);
    QCoro::Task<qint64> downloadFile(QString remotePath, QString localPath);
    // The file actions raise every failure as an AppError about their path
    // (or the host, for a failed connection); none answers "false".
    QCoro::Task<void> createDirectory(QString path);
    // An extraction the server reports as failed is raised too.
    QCoro::Task<bridge::ExtractResult> extractArchive(QString archivePath, QString destination);
    QCoro::Task<void> deleteItem(QString path, bool isDirectory);
    QCoro::Task<void> rename(QString oldPath, QString newPath);
    // SFTP only (notSupported otherwise); the mode must lie in 0..07777.
    QCoro::Task<void> chmod(QString path, int mode);
    // These two raise "Not connected to any server" without a server.
    bool isExtractSupported();
    bool isChmodSupported();

    // Refuses a path no operation may use (InvalidRemotePathError).
    static void checkRemotePath(const QString& path);
    // "chmod <octal> '<path>'", the path quoted as one shell word.
    static QString chmodCommand(const QString& path, int mode);

private:
    bridge::ConnectionArgs connectionArgs() const;
    ErrorSubject subject(const QString& path) const;
    // The failure as an AppError about `path`, logged.
    AppError failed(const QString& what, std::exception_ptr failure, const QString& path) const;
    std::shared_ptr<ServerConnectionManager> m_manager;
    std::shared_ptr<bridge::EngineLibApi> m_engine;
};

// Built where the app wires the browser to the server connection.
extern const Provider<FileOperationsService> fileOperationsServiceProvider;

} // namespace quorvanth
