// The exported C entry points: take ownership of the wire arguments, then hand
// the work to a worker. Nothing may throw across this boundary.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <pelarim/pelarim.h>
#include <pelarim/reply_codec.hpp>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "remote/operations.hpp"
#include "remote/session_pool.hpp"
#include "runtime/runtime.hpp"
#include "sftp/command_registry.hpp"
#include "transfer/progress_registry.hpp"
#include "trust/trust_store.hpp"

using pelarim::ApiError;
using pelarim::runtime::Lane;
using pelarim::runtime::Message;
namespace ops = pelarim::ops;
namespace wire = pelarim::wire;

namespace {

using Text = wire_cst_list_prim_u_8_strict;

// Counterpart of the text allocator below: the bytes came from calloc and the struct from new, so
// each must go back its own way.
void freeText(Text* t)
{
    if (t == nullptr)
        return;
    std::free(t->ptr);
    delete t;
}

// Takes a text out of its list and frees the list. A null list reads as the
// empty text: required texts are never absent.
std::string take(Text* t)
{
    if (t == nullptr)
        return {};
    std::string s;
    // Copies by length, so a text may contain zero bytes and needs no terminator. A negative
    // length has to be ruled out before the cast, which would turn -1 into the largest size_t.
    if (t->ptr != nullptr && t->len > 0)
        s.assign(reinterpret_cast<const char*>(t->ptr), static_cast<size_t>(t->len));
    freeText(t);
    return s;
}

// Keeps absent and empty apart: a null pointer gives nullopt, while a text of length 0 gives a
// present, empty string.
std::optional<std::string> takeOptional(Text* t)
{
    if (t == nullptr)
        return std::nullopt;
    return take(t);
}

// Runs an asynchronous entry point's set-up; a failure there still answers
// the port.
template <typename SetUp> void guard(int64_t port, SetUp&& setUp)
{
    try {
        setUp();
    } catch (const std::exception& e) {
        // Thrown again inside a dispatched task, the error becomes a reply in the same way as that
        // of a failed operation. The message is copied into the closure because e no longer exists
        // when a worker runs it. Only the message survives, not the type of the exception.
        pelarim::runtime::dispatch(port, Lane::Interactive, [message = std::string(e.what())]() -> Message {
            throw std::runtime_error(message);
        });
    } catch (...) {
        pelarim::runtime::dispatch(port, Lane::Interactive, []() -> Message {
            throw std::runtime_error("the engine could not accept the call");
        });
    }
}

// Runs work and hands its reply back as the return value, with no port involved. The caller holds
// the reply until it passes it to qvlink_quorvanth_core_release_sync_reply.
template <typename Work> qvlink_sync_reply* syncReply(Work&& work)
{
    try {
        return pelarim::runtime::toSyncReply(pelarim::runtime::runHere(std::forward<Work>(work)));
    } catch (...) {
        // Only allocation can fail here; an abnormal end still needs memory.
        return pelarim::runtime::toSyncReply(wire::encodeAbnormalEnd("out of memory"));
    }
}

// The connection arguments of one call as owned strings, so a worker can use them after the wire
// texts are freed. It is filled by position, in the order of the fields. Several neighbours are
// strings, so a swapped pair would still compile and send, say, the password as the username.
struct Connection
{
    std::string host;
    uint16_t port;
    std::string protocol;
    std::string username;
    std::string password;
    std::optional<std::string> keyPath;
    std::optional<std::string> keyPassphrase;

    // Called inside the dispatched work and not during set-up. An unknown protocol name therefore
    // raises its ApiError where the runtime can report it; under guard it would lose its error
    // code.
    pelarim::ConnectionParams params() const
    {
        return ops::makeParams(host, port, protocol, username, password, keyPath, keyPassphrase);
    }
};

} // namespace

extern "C" {

// ----------------------------------------------------------------- runtime --

QVLINK_EXPORT int32_t qvlink_quorvanth_core_content_hash(void)
{
    return wire::kContentHash;
}

QVLINK_EXPORT void qvlink_quorvanth_core_store_post_fn(qvlink_post_fn post)
{
    pelarim::runtime::setPostFunction(post);
}

QVLINK_EXPORT void qvlink_quorvanth_core_store_log_fn(qvlink_log_fn log)
{
    pelarim::log::setSink(log);
}

// Turns the outcome into a number, as no exception may reach the C caller: 0 when start returned
// true, 1 when it returned false and 2 when it threw.
QVLINK_EXPORT int32_t qvlink_quorvanth_core_init_messaging(void)
{
    try {
        return pelarim::runtime::start() ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

// Takes back what syncReply handed out, so a reply is released by the runtime that made it and not
// by the caller's own allocator.
QVLINK_EXPORT void qvlink_quorvanth_core_release_sync_reply(qvlink_sync_reply* reply)
{
    pelarim::runtime::releaseSyncReply(reply);
}

// Transfers and commands are told to stop before the runtime is shut down, so that long work in
// progress has been asked to end by then. An exception ends here because the C caller has no means
// to receive one.
static void shutdownEngine(void)
{
    try {
        pelarim::ProgressRegistry::instance().cancelAll();
        pelarim::sftp::CommandRegistry::instance().cancelAll();
        pelarim::runtime::shutdown();
    } catch (...) {
    }
}

// Only hands out the address; nothing is shut down until the caller invokes it.
QVLINK_EXPORT qvlink_shutdown_fn qvlink_quorvanth_core_new_shutdown_callback(void)
{
    return &shutdownEngine;
}

// -------------------------------------------------------------- allocators --

QVLINK_EXPORT wire_cst_list_prim_u_8_strict* qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(int32_t len)
{
    // Refused before any allocation. Failures in here show as a null result, which is why the
    // struct is made with the nothrow form of new.
    if (len < 0)
        return nullptr;
    auto* list = new (std::nothrow) wire_cst_list_prim_u_8_strict{nullptr, len};
    if (list == nullptr)
        return nullptr;
    // calloc may return null for zero bytes, which the check below would take for lack of memory,
    // so at least one byte is requested. A length of 0 thus gives a list with len 0 and a buffer
    // that is not null. take copies nothing from it and frees both parts.
    list->ptr = static_cast<uint8_t*>(std::calloc(len > 0 ? static_cast<size_t>(len) : 1, 1));
    if (list->ptr == nullptr) {
        // The caller gets a complete list or none, so the struct must not outlive a failed buffer.
        delete list;
        return nullptr;
    }
    return list;
}

// Same pattern as the text allocator, for an array of hosts. load_trusted_hosts takes the list
// over and releases it.
QVLINK_EXPORT wire_cst_list_trusted_host* qvlink_quorvanth_core_cst_new_list_trusted_host(int32_t len)
{
    if (len < 0)
        return nullptr;
    auto* list = new (std::nothrow) wire_cst_list_trusted_host{nullptr, len};
    if (list == nullptr)
        return nullptr;
    // The zeroed elements matter: a text pointer the caller never sets stays null, which take
    // reads as the empty text. With uninitialised memory it would follow a stray pointer. A length
    // of 0 still reserves one element, for the same reason as above.
    list->ptr = static_cast<wire_cst_trusted_host*>(
        std::calloc(len > 0 ? static_cast<size_t>(len) : 1, sizeof(wire_cst_trusted_host)));
    if (list->ptr == nullptr) {
        delete list;
        return nullptr;
    }
    return list;
}

// ------------------------------------------------------------- connections --

#define QV_CONNECTION                                                                                        \
    Connection c                                                                                             \
    {                                                                                                        \
        take(host), port, take(protocol), take(username), take(password), std::nullopt, std::nullopt         \
    }

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__test_connection(int64_t port_, Text* host, uint16_t port,
                                                                    Text* protocol, Text* username,
                                                                    Text* password, Text* key_path,
                                                                    Text* key_passphrase)
{
    // Capturing by reference is fine here because guard runs this lambda before it returns. The
    // dispatched work outlives the call and must capture by value. The entry points below follow
    // the same pattern.
    guard(port_, [&] {
        QV_CONNECTION;
        // QV_CONNECTION leaves both key fields absent, so they are filled in afterwards. Each wire
        // text must be taken exactly once, since taking it also frees it.
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Interactive, [c]() -> Message {
            // c.params() can fail on the protocol name before testConnection starts, so that
            // failure has to be put into a result here. Exceptions other than ApiError pass on to
            // the runtime.
            try {
                return ops::testConnection(c.params());
            } catch (const ApiError& e) {
                // The test reports every failure inside its result.
                wire::Writer w(wire::ReplyKind::Success);
                // The count given to beginList must match the values that follow. An unknown
                // protocol name, for instance, answers with false, the error text and three nulls.
                w.beginList(5).boolean(false).text(e.message()).null().null().null();
                return w.take();
            }
        });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__test_connection_with_key(int64_t port_, Text* host,
                                                                             uint16_t port, Text* username,
                                                                             Text* key_path, Text* passphrase)
{
    guard(port_, [&] {
        // This call has no protocol or password argument, so both are set here. The braces are
        // evaluated from left to right, and each text is taken once.
        Connection c{take(host),
                     port,
                     "sftp",
                     take(username),
                     std::string(),
                     takeOptional(key_path),
                     takeOptional(passphrase)};
        // An absent key path becomes a present but empty one, so makeParams is given a key path on
        // every call made through here.
        if (!c.keyPath)
            c.keyPath = std::string();
        pelarim::runtime::dispatch(port_, Lane::Interactive,
                                   [c]() -> Message { return ops::testConnection(c.params()); });
    });
}

// Defines one entry point for an operation on a single path. name completes the exported symbol
// and call picks the function in ops. The parameter list is part of the C interface, so a change
// here alters every entry point made from it. A comment after a backslash would break the macro.
#define QV_SIMPLE_OPERATION(name, call)                                                                      \
    QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__##name(                                              \
        int64_t port_, Text* host, uint16_t port, Text* protocol, Text* username, Text* password,            \
        Text* path, Text* key_path, Text* key_passphrase)                                                    \
    {                                                                                                        \
        guard(port_, [&] {                                                                                   \
            QV_CONNECTION;                                                                                   \
            std::string p = take(path);                                                                      \
            c.keyPath = takeOptional(key_path);                                                              \
            c.keyPassphrase = takeOptional(key_passphrase);                                                  \
            pelarim::runtime::dispatch(port_, Lane::Interactive,                                             \
                                       [c, p]() -> Message { return ops::call(c.params(), p); });            \
        });                                                                                                  \
    }

// This line makes the symbol ending in wire__api__list_directory, whose work calls
// ops::listDirectory. Operations with other arguments, such as rename_item, are written out below.
QV_SIMPLE_OPERATION(list_directory, listDirectory)
QV_SIMPLE_OPERATION(create_directory, createDirectory)
QV_SIMPLE_OPERATION(delete_file, deleteFile)
QV_SIMPLE_OPERATION(delete_directory, deleteDirectory)
QV_SIMPLE_OPERATION(get_remote_file_size, getRemoteFileSize)

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__get_current_directory(int64_t port_, Text* host,
                                                                          uint16_t port, Text* protocol,
                                                                          Text* username, Text* password,
                                                                          Text* key_path,
                                                                          Text* key_passphrase)
{
    // There is no path to take, so the macro above does not fit; the steps are otherwise the same.
    guard(port_, [&] {
        QV_CONNECTION;
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Interactive,
                                   [c]() -> Message { return ops::getCurrentDirectory(c.params()); });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__rename_item(int64_t port_, Text* host, uint16_t port,
                                                                Text* protocol, Text* username,
                                                                Text* password, Text* old_path,
                                                                Text* new_path, Text* key_path,
                                                                Text* key_passphrase)
{
    guard(port_, [&] {
        QV_CONNECTION;
        // Old path first, new path second, here and in the call to renameItem. Both are plain
        // strings, so the compiler would not notice a swap.
        std::string from = take(old_path);
        std::string to = take(new_path);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Interactive, [c, from, to]() -> Message {
            return ops::renameItem(c.params(), from, to);
        });
    });
}

// --------------------------------------------------------------- transfers --

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__upload_file(int64_t port_, Text* host, uint16_t port,
                                                                Text* protocol, Text* username,
                                                                Text* password, Text* local_path,
                                                                Text* remote_path, Text* key_path,
                                                                Text* key_passphrase)
{
    // No registration is made for this upload, so get_transfer_progress and cancel_transfer have
    // no id to reach it by.
    guard(port_, [&] {
        QV_CONNECTION;
        std::string local = take(local_path);
        std::string remote = take(remote_path);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        // Transfers, archives and commands go to the Long lane, apart from the Interactive lane
        // that the browsing calls use.
        pelarim::runtime::dispatch(port_, Lane::Long, [c, local, remote]() -> Message {
            return ops::uploadFile(c.params(), local, remote);
        });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__download_file(int64_t port_, Text* host, uint16_t port,
                                                                  Text* protocol, Text* username,
                                                                  Text* password, Text* remote_path,
                                                                  Text* local_path, Text* key_path,
                                                                  Text* key_passphrase)
{
    guard(port_, [&] {
        QV_CONNECTION;
        // The remote path comes first here and the local one second, the reverse of upload_file,
        // following the order of ops::downloadFile.
        std::string remote = take(remote_path);
        std::string local = take(local_path);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Long, [c, remote, local]() -> Message {
            return ops::downloadFile(c.params(), remote, local);
        });
    });
}

// The registration happens here, on the caller's thread, so a cancel that
// follows the call always finds the transfer.
QVLINK_EXPORT void
qvlink_quorvanth_core_wire__api__upload_file_tracked(int64_t port_, Text* host, uint16_t port, Text* protocol,
                                                     Text* username, Text* password, Text* local_path,
                                                     Text* remote_path, Text* key_path, Text* key_passphrase,
                                                     uint64_t resume_offset, Text* transfer_id)
{
    guard(port_, [&] {
        QV_CONNECTION;
        std::string local = take(local_path);
        std::string remote = take(remote_path);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        std::string id = take(transfer_id);
        // Held by shared_ptr, which keeps the closure copyable and lets the entry live on after
        // this function returns. If a later step of the set-up throws, the last reference goes and
        // the registration ends with it.
        std::shared_ptr<pelarim::ProgressRegistry::Registration> registration =
            pelarim::ProgressRegistry::instance().add(id);
        pelarim::runtime::dispatch(port_, Lane::Long,
                                   [c, local, remote, resume_offset, id, registration]() mutable -> Message {
                                       // Released before the reply leaves: no progress after the answer.
                                       const auto running = std::move(registration);
                                       // running lasts until the upload has returned, which keeps
                                       // the reference from control() valid throughout. The id is
                                       // passed as well because the temporary file on the server
                                       // is named after it, so a resume must use the same id to
                                       // find its partial file.
                                       return ops::uploadFileTracked(c.params(), local, remote, resume_offset,
                                                                     id, running->control());
                                   });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__download_file_tracked(
    int64_t port_, Text* host, uint16_t port, Text* protocol, Text* username, Text* password,
    Text* remote_path, Text* local_path, Text* key_path, Text* key_passphrase, uint64_t resume_offset,
    Text* transfer_id)
{
    guard(port_, [&] {
        QV_CONNECTION;
        std::string remote = take(remote_path);
        std::string local = take(local_path);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        // The id is needed only for the registry: a download writes the local file in place and
        // has no temporary name to derive from it.
        std::shared_ptr<pelarim::ProgressRegistry::Registration> registration =
            pelarim::ProgressRegistry::instance().add(take(transfer_id));
        pelarim::runtime::dispatch(
            port_, Lane::Long, [c, remote, local, resume_offset, registration]() mutable -> Message {
                // Moving it into a local ends the worker's hold when this lambda returns, not when
                // the closure is destroyed. The move is why the lambda must be mutable.
                const auto running = std::move(registration);
                return ops::downloadFileTracked(c.params(), remote, local, resume_offset, running->control());
            });
    });
}

QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__get_transfer_progress(Text* transfer_id)
{
    return syncReply([id = take(transfer_id)]() -> Message {
        // Without an entry for the id the answer is null, which is not the same as zero progress.
        // That is the case for an unknown id and once a transfer has given up its registration, so
        // a caller that polls must expect null at the end.
        const auto progress = pelarim::ProgressRegistry::instance().progress(id);
        if (!progress)
            return wire::encodeSuccess(wire::Value::null());
        // Read by position on the other side: bytes transferred, total, bytes acknowledged. All
        // three have the same type, so a changed order would give wrong figures without an error.
        return wire::encodeSuccess(wire::Value::list({wire::Value::u64(progress->bytesTransferred),
                                                      wire::Value::u64(progress->totalBytes),
                                                      wire::Value::u64(progress->bytesAcknowledged)}));
    });
}

QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__cancel_transfer(Text* transfer_id)
{
    return syncReply([id = take(transfer_id)]() -> Message {
        // Passes the request on and does not wait for the transfer to end; the transfer still
        // sends its own reply to its own port. The boolean is the answer of the registry.
        return wire::encodeSuccess(wire::Value::boolean(pelarim::ProgressRegistry::instance().cancel(id)));
    });
}

// ------------------------------------------------------- commands, archives --

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__extract_archive(int64_t port_, Text* host, uint16_t port,
                                                                    Text* protocol, Text* username,
                                                                    Text* password, Text* archive_path,
                                                                    Text* destination, Text* key_path,
                                                                    Text* key_passphrase)
{
    guard(port_, [&] {
        QV_CONNECTION;
        std::string archive = take(archive_path);
        // A null destination stays absent all the way to extractArchive, which is thereby told
        // that the caller named none.
        std::optional<std::string> dest = takeOptional(destination);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Long, [c, archive, dest]() -> Message {
            return ops::extractArchive(c.params(), archive, dest);
        });
    });
}

QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__is_extract_supported(Text* protocol)
{
    return syncReply([name = take(protocol)]() -> Message {
        // Decided from the protocol name alone, without a connection. Only a name that parses to
        // Sftp gives true.
        return wire::encodeSuccess(
            wire::Value::boolean(pelarim::parseProtocol(name) == pelarim::Protocol::Sftp));
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__execute_ssh_command(int64_t port_, Text* host,
                                                                        uint16_t port, Text* username,
                                                                        Text* password, Text* command,
                                                                        Text* key_path, Text* key_passphrase)
{
    guard(port_, [&] {
        // A command has no choice of protocol, so the name is fixed and the signature has no
        // argument for it. The key fields start absent and are filled in below.
        Connection c{take(host), port, "sftp", take(username), take(password), std::nullopt, std::nullopt};
        std::string cmd = take(command);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        pelarim::runtime::dispatch(port_, Lane::Long,
                                   [c, cmd]() -> Message { return ops::executeSshCommand(c.params(), cmd); });
    });
}

// Registered here, on the caller's thread, so a cancel that follows the call
// always finds the command.
QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__execute_ssh_command_cancellable(
    int64_t port_, Text* host, uint16_t port, Text* username, Text* password, Text* command, Text* key_path,
    Text* key_passphrase, Text* command_id)
{
    guard(port_, [&] {
        Connection c{take(host), port, "sftp", take(username), take(password), std::nullopt, std::nullopt};
        std::string cmd = take(command);
        c.keyPath = takeOptional(key_path);
        c.keyPassphrase = takeOptional(key_passphrase);
        // The id is used up here; from now on the work reaches its stop flag through the
        // registration alone.
        std::shared_ptr<pelarim::sftp::CommandRegistry::Registration> registration =
            pelarim::sftp::CommandRegistry::instance().add(take(command_id));
        pelarim::runtime::dispatch(port_, Lane::Long, [c, cmd, registration]() mutable -> Message {
            const auto running = std::move(registration);
            // executeSshCommand receives a reference to the flag inside the registration, so
            // running has to stay alive until the call returns. cancel_ssh_command reaches the
            // same entry by its id from another thread.
            return ops::executeSshCommand(c.params(), cmd, running->stopRequested());
        });
    });
}

QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__cancel_ssh_command(Text* command_id)
{
    // Like cancel_transfer: the boolean tells what the registry answered, and the command itself
    // still replies on its own port.
    return syncReply([id = take(command_id)]() -> Message {
        return wire::encodeSuccess(
            wire::Value::boolean(pelarim::sftp::CommandRegistry::instance().cancel(id)));
    });
}

// ------------------------------------------------------------------- trust --

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__load_trusted_hosts(int64_t port_,
                                                                       wire_cst_list_trusted_host* hosts)
{
    guard(port_, [&] {
        // Stays empty when the list is null, and load is still called with it.
        std::vector<pelarim::TrustedIdentity> identities;
        if (hosts != nullptr) {
            // The pointer is tested in the condition, so a list with a null array is passed over
            // whatever its len says, and is still released below.
            for (int32_t i = 0; i < hosts->len && hosts->ptr != nullptr; ++i) {
                wire_cst_trusted_host& h = hosts->ptr[i];
                pelarim::TrustedIdentity id;
                id.host = take(h.host);
                id.port = h.port;
                // All the texts of an entry are taken before its kind is judged. Skipping an
                // unknown kind any earlier would leave the fingerprint unfreed.
                const auto kind = pelarim::trustKindFromWireName(take(h.kind));
                id.fingerprint = take(h.fingerprint);
                if (!kind)
                    continue; // a kind we do not know guards nothing
                id.kind = *kind;
                identities.push_back(std::move(id));
            }
            // By now the texts inside the elements have been taken, so only the array and the
            // struct are left. As in the allocator, one belongs to free and the other to delete.
            std::free(hosts->ptr);
            delete hosts;
        }
        // Applied now, so an operation called right after sees it.
        const size_t loaded = pelarim::TrustStore::instance().load(identities);
        pelarim::runtime::dispatch(port_, Lane::Interactive, [loaded]() -> Message {
            // Done on a worker because closing a connection talks to its server and would hold up
            // the calling thread. The reply leaves after the idle sessions were checked against
            // the new identities.
            pelarim::SessionPool::instance().dropUntrusted();
            // The number is what load returned, kept in the closure; it need not equal the length
            // of the list, since entries of an unknown kind were left out.
            return wire::encodeSuccess(wire::Value::u64(loaded));
        });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__trust_host(int64_t port_, Text* host, uint16_t port,
                                                               Text* kind, Text* fingerprint)
{
    guard(port_, [&] {
        pelarim::TrustedIdentity id;
        id.host = take(host);
        id.port = port;
        // Kept as a string of its own because the error message below quotes it. Every text is
        // taken before the kind is checked, so an unknown kind leaves none behind.
        const std::string kindName = take(kind);
        id.fingerprint = take(fingerprint);
        const auto parsed = pelarim::trustKindFromWireName(kindName);
        if (parsed) {
            id.kind = *parsed;
            // Applied on the caller's thread before anything is dispatched, so an operation called
            // right after this one already finds the identity.
            pelarim::TrustStore::instance().trust(id);
        }
        pelarim::runtime::dispatch(port_, Lane::Interactive, [parsed, kindName]() -> Message {
            // An unknown kind has changed nothing and is reported from here. Thrown during set-up,
            // the error would reach the port without its kInvalidArgument code.
            if (!parsed)
                throw ApiError(pelarim::code::kInvalidArgument, "Unknown trust kind: " + kindName);
            return wire::encodeSuccess(wire::Value::null());
        });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__forget_trusted_host(int64_t port_, Text* host,
                                                                        uint16_t port, Text* kind)
{
    guard(port_, [&] {
        const std::string h = take(host);
        const std::string kindName = take(kind);
        // An absent result marks an unknown kind. It is captured by the work below, so both halves
        // of the call act on the same outcome.
        const auto parsed = pelarim::trustKindFromWireName(kindName);
        if (parsed)
            pelarim::TrustStore::instance().forget(h, port, *parsed);
        pelarim::runtime::dispatch(port_, Lane::Interactive, [parsed, kindName]() -> Message {
            if (!parsed)
                throw ApiError(pelarim::code::kInvalidArgument, "Unknown trust kind: " + kindName);
            // The store was changed before this work was queued, so sessions that relied on the
            // forgotten identity are judged against the new state. With an unknown kind the throw
            // above comes first and the pool is left alone.
            pelarim::SessionPool::instance().dropUntrusted();
            return wire::encodeSuccess(wire::Value::null());
        });
    });
}

QVLINK_EXPORT void qvlink_quorvanth_core_wire__api__clear_trusted_hosts(int64_t port_)
{
    guard(port_, [&] {
        // Cleared before the work is dispatched, so the check of the idle sessions that follows
        // sees the emptied store.
        pelarim::TrustStore::instance().clear();
        pelarim::runtime::dispatch(port_, Lane::Interactive, []() -> Message {
            pelarim::SessionPool::instance().dropUntrusted();
            return wire::encodeSuccess(wire::Value::null());
        });
    });
}

QVLINK_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__set_connection_timeout(uint32_t timeout)
{
    return syncReply([timeout]() -> Message {
        // In place before the call returns, so operations started afterwards can read the new
        // value. The number is passed on as given, with no range check here.
        pelarim::settings::setConnectionTimeout(timeout);
        return wire::encodeSuccess(wire::Value::null());
    });
}

} // extern "C"
