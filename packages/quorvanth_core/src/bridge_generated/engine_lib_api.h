#pragma once

#include "bridge_generated/api_error.h"
#include "bridge_generated/records.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

namespace quorvanth::bridge {

// The server and credentials that every server operation sends again: the app
// holds no connection handle. `port` goes to the engine as its low 16 bits.
struct ConnectionArgs
{
    QString host;
    int port = 0;
    QString protocol; // "sftp", "ftps" or "ftp"
    QString username;
    QString password; // empty when the server has none, never absent
    std::optional<QString> keyPath;
    std::optional<QString> keyPassphrase;
};

// The engine's operations. Asynchronous ones complete on the UI thread when
// the engine answers; they fail with ApiError where noted, and any of them with
// EngineStateError before the binding is initialised, EngineLookupError when
// the engine lacks the operation, EngineAbnormalEnd, EngineReplyError or
// DecodeError. Synchronous ones return at once and fail the same way (a
// failure around the native call itself as EngineAbnormalEnd).
class EngineLibApi
{
public:
    virtual ~EngineLibApi() = default;

    // Failures of the work come back inside the result.
    virtual QCoro::Task<ConnectionTestResult> testConnection(ConnectionArgs server) = 0;
    virtual QCoro::Task<ConnectionTestResult> testConnectionWithKey(QString host, int port, QString username,
                                                                    QString keyPath,
                                                                    std::optional<QString> passphrase) = 0;

    // These fail with ApiError.
    virtual QCoro::Task<QString> getCurrentDirectory(ConnectionArgs server) = 0;
    virtual QCoro::Task<QList<ApiFileEntry>> listDirectory(ConnectionArgs server, QString path) = 0;
    virtual QCoro::Task<void> createDirectory(ConnectionArgs server, QString path) = 0;
    virtual QCoro::Task<void> deleteFile(ConnectionArgs server, QString path) = 0;
    virtual QCoro::Task<void> deleteDirectory(ConnectionArgs server, QString path) = 0;
    virtual QCoro::Task<void> renameItem(ConnectionArgs server, QString oldPath, QString newPath) = 0;
    virtual QCoro::Task<quint64> uploadFile(ConnectionArgs server, QString localPath, QString remotePath) = 0;
    virtual QCoro::Task<quint64> downloadFile(ConnectionArgs server, QString remotePath,
                                              QString localPath) = 0;
    virtual QCoro::Task<quint64> uploadFileTracked(ConnectionArgs server, QString localPath,
                                                   QString remotePath, quint64 resumeOffset,
                                                   QString transferId) = 0;
    virtual QCoro::Task<quint64> downloadFileTracked(ConnectionArgs server, QString remotePath,
                                                     QString localPath, quint64 resumeOffset,
                                                     QString transferId) = 0;
    // Absent when there is no such file.
    virtual QCoro::Task<std::optional<quint64>> getRemoteFileSize(ConnectionArgs server,
                                                                  QString remotePath) = 0;
    virtual QCoro::Task<ExtractResult> extractArchive(ConnectionArgs server, QString archivePath,
                                                      std::optional<QString> destination) = 0;
    // SSH only: the protocol of `server` is not sent.
    virtual QCoro::Task<SshCommandResult> executeSshCommand(ConnectionArgs server, QString command) = 0;
    // The same, registered under commandId while it runs: cancelSshCommand
    // ends the command on the server and this call fails with "CANCELLED".
    virtual QCoro::Task<SshCommandResult> executeSshCommandCancellable(ConnectionArgs server, QString command,
                                                                       QString commandId) = 0;
    virtual QCoro::Task<void> trustHost(QString host, int port, QString kind, QString fingerprint) = 0;
    virtual QCoro::Task<void> forgetTrustedHost(QString host, int port, QString kind) = 0;

    // No error type: only binding failures and abnormal ends.
    virtual QCoro::Task<quint32> loadTrustedHosts(QList<TrustedHost> hosts) = 0;
    virtual QCoro::Task<void> clearTrustedHosts() = 0;

    // Synchronous, without network work.
    virtual std::optional<TransferProgress> getTransferProgress(QString transferId) = 0;
    virtual bool isExtractSupported(QString protocol) = 0;
    // Seconds; sent as the low 32 bits.
    virtual void setConnectionTimeout(qint64 timeout) = 0;
    // True when a running tracked transfer of that id was told to stop; its
    // own call then fails with ApiError "CANCELLED".
    virtual bool cancelTransfer(QString transferId) = 0;
    // True when a running cancellable command of that id was told to stop.
    virtual bool cancelSshCommand(QString commandId) = 0;
};

} // namespace quorvanth::bridge
