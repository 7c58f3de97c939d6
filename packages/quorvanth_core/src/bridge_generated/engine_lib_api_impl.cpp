/*
 * Carries engine operations along three paths. Asynchronous ones go through callAsync, which
 * fetches the native function, opens a reply port, encodes the arguments, enters the engine and
 * suspends until the reply bytes arrive for decoding. The directory listing takes
 * callAsyncDecodedOnWorker, which moves that last step to a pool thread. Synchronous ones use
 * callSync, whose reply is a native buffer that has to be handed back after decoding. The public
 * methods only choose a symbol, an error type, a decoder and a lambda that lists the arguments in
 * native order; neighbouring arguments often share a type, so the compiler does not catch a swap.
 */
#include "bridge_generated/engine_lib_api_impl.h"

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/engine_runtime.h"
#include "bridge_generated/record_decoders.h"
#include "bridge_generated/reply_decoding.h"
#include "bridge_generated/reply_port_registry.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cstdint>
#include <tuple>

namespace quorvanth::bridge {

namespace {

// Borrows the bytes without copying them, so `message` has to stay alive until decodeReply
// returns.
template <class Decode> auto decodeAsync(const QByteArray& message, ErrorType errors, Decode&& decodeSuccess)
{
    return decodeReply(reinterpret_cast<const std::uint8_t*>(message.constData()),
                       static_cast<std::size_t>(message.size()), errors, std::forward<Decode>(decodeSuccess));
}

// Releases a synchronous reply however its decoding ends.
class SyncReplyGuard
{
public:
    // Takes over a non-null reply. The runtime is held by reference and has to outlive the guard,
    // which callSync ensures through m_runtime.
    SyncReplyGuard(const EngineRuntime& runtime, qvlink_sync_reply* reply)
        : m_runtime(runtime), m_reply(reply)
    {
    }
    ~SyncReplyGuard() { m_runtime.releaseSyncReply(m_reply); }
    // Not copyable: a second guard over the same pointer would release the reply twice.
    SyncReplyGuard(const SyncReplyGuard&) = delete;
    SyncReplyGuard& operator=(const SyncReplyGuard&) = delete;

private:
    const EngineRuntime& m_runtime;
    qvlink_sync_reply* m_reply;
};

} // namespace

// The wire moves into the base class, where the encoders and the call templates share its cached
// symbols. `ports` is kept by reference, so the registry has to outlive this object; the runtime
// is shared.
EngineLibApiImpl::EngineLibApiImpl(PortRegistry& ports, EngineLibWire wire,
                                   std::shared_ptr<const EngineRuntime> runtime)
    : EngineLibApiImplPlatform(std::move(wire)), m_ports(ports), m_runtime(std::move(runtime))
{
}

// The return type is deduced from the decoder, so this definition has to stand before the methods
// that call it. With decode::unit the whole call returns void.
template <class Native, class Encode, class Decode>
auto EngineLibApiImpl::callSync(Native (EngineLibWire::*symbol)(), Decode&& decodeSuccess, Encode encode)
{
    // Symbol and arguments first and outside the guard below, so a missing
    // symbol is the same lookup error that asynchronous calls raise.
    const Native native = (m_wire.*symbol)();
    // Kept in a named tuple so that encoding ends before the try block: an encoding failure keeps
    // its own exception type.
    auto arguments = encode();
    qvlink_sync_reply* reply = nullptr;
    try {
        reply = std::apply(native, arguments);
    } catch (const EngineAbnormalEnd&) {
        // Passed on unchanged; the handler below would otherwise be free to wrap it again and lose
        // everything but its message.
        throw;
    } catch (const std::exception& e) {
        throw EngineAbnormalEnd(e.what());
    }
    // Tested before the guard exists, so a null pointer is never given to releaseSyncReply.
    if (!reply)
        throw EngineAbnormalEnd("the engine returned no reply");
    // Placed before the length check so that a malformed reply is released as well. The return
    // value is built before the guard's destructor runs, so decoding still reads live bytes.
    SyncReplyGuard guard(*m_runtime, reply);
    // The sign has to be tested before the cast below: a length of -1 would turn into the largest
    // size_t. A null pointer with length 0 passes as an empty reply.
    if (reply->len < 0 || (!reply->ptr && reply->len > 0))
        throw DecodeError("reply has no valid data");
    return decodeReply(reply->ptr, static_cast<std::size_t>(reply->len), ErrorType::none,
                       std::forward<Decode>(decodeSuccess));
}

// QCoro tasks start at once, so everything up to the co_await runs inside the caller's call. As
// this is a coroutine, an exception thrown there is stored in the task and surfaces when the task
// is awaited, not from the call itself. The parameters are taken by value because the decoder is
// needed after the suspension.
template <class Native, class Encode, class Decode>
QCoro::Task<DecodedType<Decode>> EngineLibApiImpl::callAsync(Native (EngineLibWire::*symbol)(),
                                                             ErrorType errors, Decode decodeSuccess,
                                                             Encode encode)
{
    // The symbol first: a missing one fails the call before a port is
    // opened or anything is allocated.
    const Native native = (m_wire.*symbol)();
    // Lives in the coroutine frame across the suspension, so the port stays open until the reply
    // has been decoded.
    ReplyPort replyPort(m_ports);
    // The port number comes first in every asynchronous native signature. deleteFile, for example,
    // passes 9 arguments: the port number, five server values, the path and the two key values.
    std::apply(native, std::tuple_cat(std::tuple{replyPort.number()}, encode()));
    // Control returns to the caller here. Nothing below reads a member of this object.
    const QByteArray reply = co_await replyPort.reply();
    co_return decodeAsync(reply, errors, decodeSuccess);
}

// The steps up to the reply match callAsync. The result passes through a QPromise, whose addResult
// needs a value, so this path does not suit decoders that return void.
template <class Native, class Encode, class Decode>
QCoro::Task<DecodedType<Decode>>
EngineLibApiImpl::callAsyncDecodedOnWorker(Native (EngineLibWire::*symbol)(), ErrorType errors,
                                           Decode decodeSuccess, Encode encode)
{
    using Result = DecodedType<Decode>;
    const Native native = (m_wire.*symbol)();
    ReplyPort replyPort(m_ports);
    std::apply(native, std::tuple_cat(std::tuple{replyPort.number()}, encode()));
    // Not const, unlike in callAsync, so that the bytes can be moved into the worker's closure
    // instead of shared with this frame.
    QByteArray reply = co_await replyPort.reply();
    // A QPromise can be moved but not copied; the shared pointer keeps the closure copyable and
    // the promise alive until the worker has finished.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> decoded = promise->future();
    promise->start();
    // The reply's bytes go with the work and are freed there too; a decoding
    // failure reaches the caller as the same exception.
    QThreadPool::globalInstance()->start(
        [promise, reply = std::move(reply), errors, decodeSuccess]() mutable {
            try {
                promise->addResult(decodeAsync(reply, errors, decodeSuccess));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            // Cleared before finish(), which may wake the waiting coroutine; the closure needs
            // `mutable` for this.
            reply = QByteArray();
            promise->finish();
        });
    // Waits without blocking the thread, and rethrows an exception stored in the promise.
    co_return co_await decoded;
}

QCoro::Task<ConnectionTestResult> EngineLibApiImpl::testConnection(ConnectionArgs server)
{
    // Captured by value: the lambda moves into the coroutine frame and owns its strings, whatever
    // the caller does with its own.
    return callAsync(&EngineLibWire::test_connection, ErrorType::none, decode::connectionTestResult,
                     [=, this] { return onServer(server); });
}

QCoro::Task<ConnectionTestResult> EngineLibApiImpl::testConnectionWithKey(QString host, int port,
                                                                          QString username, QString keyPath,
                                                                          std::optional<QString> passphrase)
{
    return callAsync(
        &EngineLibWire::test_connection_with_key, ErrorType::none, decode::connectionTestResult, [=, this] {
            // Not onServer, because this signature has neither protocol nor password. An absent
            // passphrase keeps its place as a null pointer.
            return std::tuple{cst_encode_String(host), cst_encode_u_16(port), cst_encode_String(username),
                              cst_encode_String(keyPath), cst_encode_opt_String(passphrase)};
        });
}

QCoro::Task<QString> EngineLibApiImpl::getCurrentDirectory(ConnectionArgs server)
{
    // With no texts of its own, onServer yields seven values and the key path directly follows the
    // password.
    return callAsync(&EngineLibWire::get_current_directory, ErrorType::apiError, decode::text,
                     [=, this] { return onServer(server); });
}

QCoro::Task<QList<ApiFileEntry>> EngineLibApiImpl::listDirectory(ConnectionArgs server, QString path)
{
    return callAsyncDecodedOnWorker(&EngineLibWire::list_directory, ErrorType::apiError,
                                    decode::apiFileEntryListInPlace,
                                    [=, this] { return onServer(server, path); });
}

QCoro::Task<void> EngineLibApiImpl::createDirectory(ConnectionArgs server, QString path)
{
    return callAsync(&EngineLibWire::create_directory, ErrorType::apiError, decode::unit,
                     [=, this] { return onServer(server, path); });
}

QCoro::Task<void> EngineLibApiImpl::deleteFile(ConnectionArgs server, QString path)
{
    return callAsync(&EngineLibWire::delete_file, ErrorType::apiError, decode::unit,
                     [=, this] { return onServer(server, path); });
}

QCoro::Task<void> EngineLibApiImpl::deleteDirectory(ConnectionArgs server, QString path)
{
    return callAsync(&EngineLibWire::delete_directory, ErrorType::apiError, decode::unit,
                     [=, this] { return onServer(server, path); });
}

QCoro::Task<void> EngineLibApiImpl::renameItem(ConnectionArgs server, QString oldPath, QString newPath)
{
    // The old path comes before the new one; both are texts, so exchanging them would still
    // compile.
    return callAsync(&EngineLibWire::rename_item, ErrorType::apiError, decode::unit,
                     [=, this] { return onServer(server, oldPath, newPath); });
}

QCoro::Task<quint64> EngineLibApiImpl::uploadFile(ConnectionArgs server, QString localPath,
                                                  QString remotePath)
{
    // Source before destination: the local path leads here, the remote path in downloadFile.
    return callAsync(&EngineLibWire::upload_file, ErrorType::apiError, decode::u64,
                     [=, this] { return onServer(server, localPath, remotePath); });
}

QCoro::Task<quint64> EngineLibApiImpl::downloadFile(ConnectionArgs server, QString remotePath,
                                                    QString localPath)
{
    return callAsync(&EngineLibWire::download_file, ErrorType::apiError, decode::u64,
                     [=, this] { return onServer(server, remotePath, localPath); });
}

QCoro::Task<quint64> EngineLibApiImpl::uploadFileTracked(ConnectionArgs server, QString localPath,
                                                         QString remotePath, quint64 resumeOffset,
                                                         QString transferId)
{
    return callAsync(&EngineLibWire::upload_file_tracked, ErrorType::apiError, decode::u64, [=, this] {
        // A statement of its own, since function arguments have no fixed evaluation order. The
        // offset and id follow the key values: 7 server values, 2 paths and 2 tracking values make
        // 11, or 12 with the port number.
        auto paths = onServer(server, localPath, remotePath);
        auto tracking = std::tuple{cst_encode_u_64(resumeOffset), cst_encode_String(transferId)};
        return std::tuple_cat(paths, tracking);
    });
}

QCoro::Task<quint64> EngineLibApiImpl::downloadFileTracked(ConnectionArgs server, QString remotePath,
                                                           QString localPath, quint64 resumeOffset,
                                                           QString transferId)
{
    return callAsync(&EngineLibWire::download_file_tracked, ErrorType::apiError, decode::u64, [=, this] {
        // Same layout as the tracked upload, but with the remote path first.
        auto paths = onServer(server, remotePath, localPath);
        auto tracking = std::tuple{cst_encode_u_64(resumeOffset), cst_encode_String(transferId)};
        return std::tuple_cat(paths, tracking);
    });
}

QCoro::Task<std::optional<quint64>> EngineLibApiImpl::getRemoteFileSize(ConnectionArgs server,
                                                                        QString remotePath)
{
    // The optional decoder keeps a missing file apart from an existing file of size 0.
    return callAsync(&EngineLibWire::get_remote_file_size, ErrorType::apiError, decode::optU64,
                     [=, this] { return onServer(server, remotePath); });
}

QCoro::Task<ExtractResult> EngineLibApiImpl::extractArchive(ConnectionArgs server, QString archivePath,
                                                            std::optional<QString> destination)
{
    // An absent destination picks the optional overload of encodeText and becomes null in its
    // position, so later arguments do not shift.
    return callAsync(&EngineLibWire::extract_archive, ErrorType::apiError, decode::extractResult,
                     [=, this] { return onServer(server, archivePath, destination); });
}

QCoro::Task<SshCommandResult> EngineLibApiImpl::executeSshCommand(ConnectionArgs server, QString command)
{
    return callAsync(&EngineLibWire::execute_ssh_command, ErrorType::apiError, decode::sshCommandResult,
                     [=, this] {
                         // No protocol: otherwise the arguments of onServer.
                         return std::tuple{cst_encode_String(server.host),
                                           cst_encode_u_16(server.port),
                                           cst_encode_String(server.username),
                                           cst_encode_String(server.password),
                                           cst_encode_String(command),
                                           cst_encode_opt_String(server.keyPath),
                                           cst_encode_opt_String(server.keyPassphrase)};
                     });
}

QCoro::Task<SshCommandResult>
EngineLibApiImpl::executeSshCommandCancellable(ConnectionArgs server, QString command, QString commandId)
{
    // The command sits between the password and the key path, as in executeSshCommand; the id is
    // appended after the key values.
    return callAsync(&EngineLibWire::execute_ssh_command_cancellable, ErrorType::apiError,
                     decode::sshCommandResult, [=, this] {
                         return std::tuple{cst_encode_String(server.host),
                                           cst_encode_u_16(server.port),
                                           cst_encode_String(server.username),
                                           cst_encode_String(server.password),
                                           cst_encode_String(command),
                                           cst_encode_opt_String(server.keyPath),
                                           cst_encode_opt_String(server.keyPassphrase),
                                           cst_encode_String(commandId)};
                     });
}

QCoro::Task<void> EngineLibApiImpl::trustHost(QString host, int port, QString kind, QString fingerprint)
{
    return callAsync(&EngineLibWire::trust_host, ErrorType::apiError, decode::unit, [=, this] {
        return std::tuple{cst_encode_String(host), cst_encode_u_16(port), cst_encode_String(kind),
                          cst_encode_String(fingerprint)};
    });
}

QCoro::Task<void> EngineLibApiImpl::forgetTrustedHost(QString host, int port, QString kind)
{
    return callAsync(&EngineLibWire::forget_trusted_host, ErrorType::apiError, decode::unit, [=, this] {
        return std::tuple{cst_encode_String(host), cst_encode_u_16(port), cst_encode_String(kind)};
    });
}

QCoro::Task<quint32> EngineLibApiImpl::loadTrustedHosts(QList<TrustedHost> hosts)
{
    // One pointer to a list that already holds encoded copies of the hosts.
    return callAsync(&EngineLibWire::load_trusted_hosts, ErrorType::none, decode::u32,
                     [=, this] { return std::tuple{cst_encode_list_trusted_host(hosts)}; });
}

QCoro::Task<void> EngineLibApiImpl::clearTrustedHosts()
{
    // An empty tuple leaves the port number as the sole native argument.
    return callAsync(&EngineLibWire::clear_trusted_hosts, ErrorType::none, decode::unit,
                     [] { return std::tuple{}; });
}

std::optional<TransferProgress> EngineLibApiImpl::getTransferProgress(QString transferId)
{
    // Capturing by reference is enough here, as callSync runs the lambda before it returns.
    return callSync(&EngineLibWire::get_transfer_progress, decode::optTransferProgress,
                    [&] { return std::tuple{cst_encode_String(transferId)}; });
}

bool EngineLibApiImpl::isExtractSupported(QString protocol)
{
    return callSync(&EngineLibWire::is_extract_supported, decode::boolean,
                    [&] { return std::tuple{cst_encode_String(protocol)}; });
}

void EngineLibApiImpl::setConnectionTimeout(qint64 timeout)
{
    // Values outside 0 to 4294967295 wrap: -1 is sent as 4294967295, and 4294967296 as 0.
    callSync(&EngineLibWire::set_connection_timeout, decode::unit,
             [&] { return std::tuple{cst_encode_u_32(timeout)}; });
}

bool EngineLibApiImpl::cancelTransfer(QString transferId)
{
    return callSync(&EngineLibWire::cancel_transfer, decode::boolean,
                    [&] { return std::tuple{cst_encode_String(transferId)}; });
}

bool EngineLibApiImpl::cancelSshCommand(QString commandId)
{
    // The id has to equal the commandId given to executeSshCommandCancellable.
    return callSync(&EngineLibWire::cancel_ssh_command, decode::boolean,
                    [&] { return std::tuple{cst_encode_String(commandId)}; });
}

} // namespace quorvanth::bridge
