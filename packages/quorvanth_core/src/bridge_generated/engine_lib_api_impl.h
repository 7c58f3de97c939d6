#pragma once

#include "bridge_generated/engine_lib_api.h"
#include "bridge_generated/engine_lib_api_impl_platform.h"
#include "bridge_generated/engine_lib_wire.h"
#include "bridge_generated/reply_decoding.h"

#include <memory>
#include <tuple>
#include <type_traits>

namespace quorvanth::bridge {

class EngineRuntime;
class PortRegistry;

// The operations over a loaded engine: each call encodes its arguments on the
// calling thread, in the order of the native signature, and enters the engine;
// asynchronous ones then wait on their reply port, synchronous ones decode the
// returned reply and hand it back to the engine.
class EngineLibApiImpl final : public EngineLibApi, private EngineLibApiImplPlatform
{
public:
    EngineLibApiImpl(PortRegistry& ports, EngineLibWire wire, std::shared_ptr<const EngineRuntime> runtime);

    QCoro::Task<ConnectionTestResult> testConnection(ConnectionArgs server) override;
    QCoro::Task<ConnectionTestResult> testConnectionWithKey(QString host, int port, QString username,
                                                            QString keyPath,
                                                            std::optional<QString> passphrase) override;
    QCoro::Task<QString> getCurrentDirectory(ConnectionArgs server) override;
    QCoro::Task<QList<ApiFileEntry>> listDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> createDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> deleteFile(ConnectionArgs server, QString path) override;
    QCoro::Task<void> deleteDirectory(ConnectionArgs server, QString path) override;
    QCoro::Task<void> renameItem(ConnectionArgs server, QString oldPath, QString newPath) override;
    QCoro::Task<quint64> uploadFile(ConnectionArgs server, QString localPath, QString remotePath) override;
    QCoro::Task<quint64> downloadFile(ConnectionArgs server, QString remotePath, QString localPath) override;
    QCoro::Task<quint64> uploadFileTracked(ConnectionArgs server, QString localPath, QString remotePath,
                                           quint64 resumeOffset, QString transferId) override;
    QCoro::Task<quint64> downloadFileTracked(ConnectionArgs server, QString remotePath, QString localPath,
                                             quint64 resumeOffset, QString transferId) override;
    QCoro::Task<std::optional<quint64>> getRemoteFileSize(ConnectionArgs server, QString remotePath) override;
    QCoro::Task<ExtractResult> extractArchive(ConnectionArgs server, QString archivePath,
                                              std::optional<QString> destination) override;
    QCoro::Task<SshCommandResult> executeSshCommand(ConnectionArgs server, QString command) override;
    QCoro::Task<SshCommandResult> executeSshCommandCancellable(ConnectionArgs server, QString command,
                                                               QString commandId) override;
    QCoro::Task<void> trustHost(QString host, int port, QString kind, QString fingerprint) override;
    QCoro::Task<void> forgetTrustedHost(QString host, int port, QString kind) override;
    QCoro::Task<quint32> loadTrustedHosts(QList<TrustedHost> hosts) override;
    QCoro::Task<void> clearTrustedHosts() override;

    std::optional<TransferProgress> getTransferProgress(QString transferId) override;
    bool isExtractSupported(QString protocol) override;
    void setConnectionTimeout(qint64 timeout) override;
    bool cancelTransfer(QString transferId) override;
    bool cancelSshCommand(QString commandId) override;

private:
    // The arguments of an operation on a server, in native order: host, port,
    // protocol, username, password, the operation's own texts, then keyPath
    // and keyPassphrase. A braced list, so each is encoded in that order.
    template <class... Own> auto onServer(const ConnectionArgs& server, const Own&... own)
    {
        return std::tuple{cst_encode_String(server.host),        cst_encode_u_16(server.port),
                          cst_encode_String(server.protocol),    cst_encode_String(server.username),
                          cst_encode_String(server.password),    encodeText(own)...,
                          cst_encode_opt_String(server.keyPath), cst_encode_opt_String(server.keyPassphrase)};
    }
    wire_cst_list_prim_u_8_strict* encodeText(const QString& text) { return cst_encode_String(text); }
    wire_cst_list_prim_u_8_strict* encodeText(const std::optional<QString>& text)
    {
        return cst_encode_opt_String(text);
    }

    // Opens a reply port, enters the engine with the port and the arguments
    // that `encode` returns (run at once, on the calling thread), and
    // completes with the decoded reply.
    template <class Native, class Encode, class Decode>
    QCoro::Task<DecodedType<Decode>> callAsync(Native (EngineLibWire::*symbol)(), ErrorType errors,
                                               Decode decodeSuccess, Encode encode);

    // As callAsync, but the reply is decoded on a pool thread: a large reply
    // (a folder of many thousands of entries) would hold up the UI thread.
    template <class Native, class Encode, class Decode>
    QCoro::Task<DecodedType<Decode>> callAsyncDecodedOnWorker(Native (EngineLibWire::*symbol)(),
                                                              ErrorType errors, Decode decodeSuccess,
                                                              Encode encode);

    // Enters the engine with the arguments that `encode` returns, then decodes
    // and releases the reply. A missing symbol fails with its lookup error, as
    // in callAsync; a failure inside the native call becomes EngineAbnormalEnd.
    template <class Native, class Encode, class Decode>
    auto callSync(Native (EngineLibWire::*symbol)(), Decode&& decodeSuccess, Encode encode);

    PortRegistry& m_ports;
    std::shared_ptr<const EngineRuntime> m_runtime;
};

} // namespace quorvanth::bridge
