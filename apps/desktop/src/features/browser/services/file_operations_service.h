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
}

namespace quorvanth {

class Logger;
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
    FileOperationsService(std::shared_ptr<const Logger> logger, std::shared_ptr<ServerConnectionManager> manager,
                          std::shared_ptr<bridge::EngineLibApi> engine);

    // In the engine's order; failures (ApiError included) are raised.
    QCoro::Task<QList<FileItemModel>> listDirectory(QString path);
    // "/" when it cannot be read.
    QCoro::Task<QString> getCurrentDirectory();
    // false on any failure.
    QCoro::Task<bool> createDirectory(QString path);
    QCoro::Task<qint64> uploadFile(QString localPath, QString remotePath);
    QCoro::Task<qint64> downloadFile(QString remotePath, QString localPath);
    QCoro::Task<bridge::ExtractResult> extractArchive(QString archivePath, QString destination);
    QCoro::Task<bool> deleteItem(QString path, bool isDirectory);
    QCoro::Task<bool> rename(QString oldPath, QString newPath);
    // These three raise "Not connected to any server" without a server.
    bool isExtractSupported();
    bool isChmodSupported();
    // SFTP only; the mode must lie in 0..07777. false on any other failure.
    QCoro::Task<bool> chmod(QString path, int mode);

    // Refuses a path no operation may use (InvalidRemotePathError).
    static void checkRemotePath(const QString& path);
    // "chmod <octal> '<path>'", the path quoted as one shell word.
    static QString chmodCommand(const QString& path, int mode);

private:
    bridge::ConnectionArgs connectionArgs() const;

    std::shared_ptr<const Logger> m_logger;
    std::shared_ptr<ServerConnectionManager> m_manager;
    std::shared_ptr<bridge::EngineLibApi> m_engine;
};

extern const Provider<FileOperationsService> fileOperationsServiceProvider;

} // namespace quorvanth
