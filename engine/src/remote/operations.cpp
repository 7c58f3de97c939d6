#include "remote/operations.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <pelarim/reply_codec.hpp>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "ftp/ftp_session.hpp"
#include "remote/session_pool.hpp"
#include "sftp/extract_command.hpp"
#include "sftp/sftp_session.hpp"
#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::ops {

namespace {

using wire::ReplyKind;
using wire::Writer;

SessionPool::Factory factoryFor(const ConnectionParams& params)
{
    return [params]() -> std::unique_ptr<RemoteSession> {
        if (params.protocol == Protocol::Sftp)
            return std::make_unique<sftp::SftpSession>(params);
        return std::make_unique<ftp::FtpSession>(params);
    };
}

template <typename Fn> auto withRemote(const ConnectionParams& params, Fn&& fn)
{
    return withSession(params.poolKey(), factoryFor(params), std::forward<Fn>(fn));
}

// For commands: a new connection opens no SFTP channel, so hosts without
// SFTP run commands too; a pooled one may have its channel open already.
template <typename Fn> auto withSsh(const ConnectionParams& params, Fn&& fn)
{
    SessionPool::Factory make = [params]() -> std::unique_ptr<RemoteSession> {
        return std::make_unique<sftp::SftpSession>(params, false);
    };
    return withSession(params.poolKey(), make,
                       [&fn](RemoteSession& s) { return fn(static_cast<sftp::SftpSession&>(s)); });
}

// The app's path as the server's bytes (see text::fromRemote), refused before
// any connection when the server would read it differently than meant.
std::string remotePath(const ConnectionParams& params, const std::string& path)
{
    if (path.empty())
        throw ApiError(code::kInvalidArgument, "Empty remote path");
    if (path.find('\0') != std::string::npos)
        throw ApiError(code::kInvalidArgument, "A remote path cannot contain NUL");
    // A line break would end an FTP command and start another one.
    if (params.protocol != Protocol::Sftp && text::containsLineBreakOrNul(path)) {
        throw ApiError(code::kInvalidArgument,
                       "An FTP path cannot contain a line break: " + text::printable(path));
    }
    return text::toRemote(path);
}

void checkLocalPath(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) {
        throw ApiError(code::kInvalidArgument, "Invalid local path");
    }
}

constexpr const char* kChanged = "the file changed during the transfer";

runtime::Message nothing()
{
    return wire::encodeSuccess(wire::Value::null());
}
runtime::Message count(uint64_t n)
{
    return wire::encodeSuccess(wire::Value::u64(n));
}

// How much of a resumed download is compared with the server's bytes: a
// sample of this size at each of this many points spread over the prefix,
// the last one just before the resume point.
constexpr uint64_t kResumeSampleBytes = 64 * 1024;
constexpr uint64_t kResumeSamples = 8;

std::string identityText(const RemoteFileIdentity& id)
{
    return std::to_string(id.size) + ":" + (id.modified ? std::to_string(*id.modified) : std::string("-"));
}

// Whether the first start bytes of sink are still the remote file's: the
// identity recorded when the transfer began (where the file system kept it)
// and samples spread over the whole prefix must match. A file replaced by
// one of the same size within the same second may share its last bytes
// before start, but hardly all of the samples.
bool stillTheSameSource(RemoteSession& s, const std::string& remotePath, const LocalSink& sink,
                        const RemoteFileIdentity& now, uint64_t start)
{
    const auto recorded = sink.recordedSource();
    if (recorded && *recorded != identityText(now))
        return false;
    uint64_t checkedTo = 0;
    for (uint64_t i = 1; i <= kResumeSamples; ++i) {
        const uint64_t end = start / kResumeSamples * i + (i == kResumeSamples ? start % kResumeSamples : 0);
        const uint64_t from = std::max(checkedTo, end > kResumeSampleBytes ? end - kResumeSampleBytes : 0);
        if (end <= from)
            continue;
        const uint64_t n = end - from;
        const std::string mine = sink.readBack(from, static_cast<size_t>(n));
        if (mine.size() != n || s.readRange(remotePath, from, static_cast<uint32_t>(n)) != mine)
            return false;
        checkedTo = end;
    }
    return true;
}

uint64_t download(RemoteSession& s, const std::string& remotePath, LocalSink& sink, uint64_t resumeOffset,
                  TransferControl& control)
{
    const auto source = s.identify(remotePath);
    if (!source)
        throw ApiError(code::kNotFound, "Remote file not found: " + remotePath);
    // Resume only over bytes both sides really hold, of the same file.
    uint64_t start = std::min({resumeOffset, sink.existingSize(), source->size});
    if (start > 0 && !stillTheSameSource(s, remotePath, sink, *source, start)) {
        log::info("The remote file " + text::printable(text::fromRemote(remotePath)) +
                  " changed since the download began: starting again");
        start = 0;
    }
    sink.truncate(start);
    if (start == 0)
        sink.recordSource(identityText(*source));
    control.setTotal(source->size);
    control.setDone(start);
    try {
        control.throwIfCancelled();
        const uint64_t size = s.download(remotePath, start, source->size, sink, control);
        // The server may answer end-of-file early: short of the size it stated
        // at open, the copy is not the file.
        if (sink.prefix() < size) {
            const std::string got = std::to_string(sink.prefix()) + " of " + std::to_string(size);
            throw ApiError(code::kTruncated,
                           "Download " + remotePath + ": " + got + " bytes arrived; " + kChanged);
        }
        // A file rewritten while it was read arrived as a mix of two versions:
        // nothing of it is kept, so a retry starts clean. One that only grew (a
        // live log) was taken as it was at open.
        const auto after = s.identify(remotePath);
        const bool grew = after && after->size > source->size;
        if (!after || (!grew && (after->size != source->size || after->modified != source->modified))) {
            sink.truncate(0);
            throw ApiError(code::kTruncated, "Download " + remotePath + ": " + kChanged);
        }
    } catch (...) {
        try {
            sink.truncateToPrefix();
        } catch (...) {
        }
        throw;
    }
    // The recorded identity is left on the file: it tells only the remote
    // file's size and time.
    return sink.commit();
}

// The temporary name of a tracked upload is built from the app's transfer
// id, so the id must stay one plain name part.
std::string partSuffix(const std::string& transferId)
{
    const bool plain = std::all_of(transferId.begin(), transferId.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
    if (transferId.empty() || transferId.size() > 64 || !plain) {
        throw ApiError(code::kInvalidArgument, "A transfer id must be 1 to 64 of A-Z, a-z, 0-9, _ and -");
    }
    return "." + transferId + ".part";
}

} // namespace

ConnectionParams makeParams(const std::string& host, uint16_t port, const std::string& protocol,
                            const std::string& username, const std::string& password,
                            std::optional<std::string> keyPath, std::optional<std::string> keyPassphrase)
{
    const auto parsed = parseProtocol(protocol);
    if (!parsed)
        throw ApiError(code::kInvalidArgument, "Unsupported protocol: " + protocol);
    ConnectionParams p;
    p.protocol = *parsed;
    p.host = host;
    p.port = port;
    p.username = username;
    p.password = password;
    // Keys only log in to SSH; FTP servers get the password.
    if (p.protocol == Protocol::Sftp) {
        p.keyPath = std::move(keyPath);
        p.keyPassphrase = std::move(keyPassphrase);
    }
    return p;
}

runtime::Message testConnection(const ConnectionParams& params)
{
    const auto start = std::chrono::steady_clock::now();
    Writer w(ReplyKind::Success);
    w.beginList(5);
    try {
        // Always a new connection: the test is about logging in now.
        auto lease = SessionPool::instance().acquire(params.poolKey(), factoryFor(params), true);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        w.boolean(true).text("Connected to " + params.where()).integer(ms).null().null();
    } catch (const ApiError& e) {
        // The failure's code always, so that the app can word it in the user's
        // language; details only with a trust challenge, which is how a caller
        // tells one from any other failure.
        w.boolean(false).text(text::sanitizeUtf8(e.message())).null().text(e.code());
        if (e.isTrustChallenge()) {
            w.text(*e.details());
        } else {
            w.null();
        }
    }
    return w.take();
}

runtime::Message getCurrentDirectory(const ConnectionParams& params)
{
    const std::string dir = withRemote(params, [](RemoteSession& s) { return s.currentDirectory(); });
    return wire::encodeSuccess(wire::Value::text(text::fromRemote(dir)));
}

runtime::Message listDirectory(const ConnectionParams& params, const std::string& appPath)
{
    const std::string path = remotePath(params, appPath);
    const auto entries = withRemote(params, [&](RemoteSession& s) { return s.list(path); });
    // Per entry: list header 5, two text headers 10, bool 1, three numbers 27.
    size_t bytes = 5;
    for (const auto& e : entries)
        bytes += 43 + e.name.size() + e.path.size();
    Writer w(ReplyKind::Success);
    w.reserve(bytes).beginList(entries.size());
    for (const auto& e : entries) {
        w.beginList(6).text(e.name).text(e.path).boolean(e.isDirectory).u64(e.size).optInt(e.modified);
        if (e.permissions)
            w.integer(*e.permissions);
        else
            w.null();
    }
    return w.take();
}

runtime::Message createDirectory(const ConnectionParams& params, const std::string& appPath)
{
    const std::string path = remotePath(params, appPath);
    withRemote(params, [&](RemoteSession& s) { s.makeDirectory(path); });
    return nothing();
}

runtime::Message deleteFile(const ConnectionParams& params, const std::string& appPath)
{
    const std::string path = remotePath(params, appPath);
    withRemote(params, [&](RemoteSession& s) { s.removeFile(path); });
    return nothing();
}

runtime::Message deleteDirectory(const ConnectionParams& params, const std::string& appPath)
{
    const std::string path = remotePath(params, appPath);
    if (path == "/")
        throw ApiError(code::kInvalidArgument, "Refusing to delete the root directory");
    withRemote(params, [&](RemoteSession& s) { s.removeDirectoryTree(path); });
    return nothing();
}

runtime::Message renameItem(const ConnectionParams& params, const std::string& appFrom,
                            const std::string& appTo)
{
    const std::string from = remotePath(params, appFrom);
    const std::string to = remotePath(params, appTo);
    withRemote(params, [&](RemoteSession& s) {
        // An FTP server replaces an existing file without a word, and an SFTP
        // server refuses with a bare "Failure": either way the user needs to
        // hear that the name is taken, and nothing may be overwritten.
        // A change of letter case alone may name the same file on a server that
        // ignores case; it is left to the server.
        const bool caseOnly =
            from.size() == to.size() && std::equal(from.begin(), from.end(), to.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            });
        if (!caseOnly && s.exists(to))
            throw ApiError(code::kAlreadyExists, "Rename " + from + " to " + to + ": the name is taken");
        s.rename(from, to);
    });
    return nothing();
}

runtime::Message getRemoteFileSize(const ConnectionParams& params, const std::string& appPath)
{
    const std::string path = remotePath(params, appPath);
    const auto size = withRemote(params, [&](RemoteSession& s) { return s.fileSize(path); });
    return wire::encodeSuccess(wire::Value::optU64(size));
}

runtime::Message uploadFile(const ConnectionParams& params, const std::string& localPath,
                            const std::string& appRemotePath)
{
    const std::string remote = remotePath(params, appRemotePath);
    checkLocalPath(localPath);
    const LocalSource source(localPath);
    TransferControl control;
    // A temporary file that a lost connection left behind; the retry on a
    // fresh connection removes it first.
    std::string leftover;
    try {
        const uint64_t size = withRemote(params, [&](RemoteSession& s) {
            if (!leftover.empty()) {
                try {
                    s.removeFile(leftover);
                } catch (...) {
                }
                leftover.clear();
            }
            control.throwIfCancelled();
            return s.uploadReplacing(source, remote, control, leftover);
        });
        return count(size);
    } catch (...) {
        if (!leftover.empty())
            log::warning("A temporary file may remain on the server: " + text::printable(leftover));
        throw;
    }
}

runtime::Message downloadFile(const ConnectionParams& params, const std::string& appRemotePath,
                              const std::string& localPath)
{
    const std::string remote = remotePath(params, appRemotePath);
    checkLocalPath(localPath);
    TransferControl control;
    const uint64_t size = withRemote(params, [&](RemoteSession& s) {
        LocalSink sink(localPath, LocalSink::Mode::Replace);
        return download(s, remote, sink, 0, control);
    });
    return count(size);
}

runtime::Message uploadFileTracked(const ConnectionParams& params, const std::string& localPath,
                                   const std::string& appRemotePath, uint64_t resumeOffset,
                                   const std::string& transferId, TransferControl& control)
{
    const std::string remote = remotePath(params, appRemotePath);
    checkLocalPath(localPath);
    try {
        const std::string suffix = partSuffix(transferId);
        const LocalSource source(localPath);
        const uint64_t size = withRemote(params, [&](RemoteSession& s) {
            control.throwIfCancelled();
            return s.uploadThroughPart(source, remote, suffix, resumeOffset, control);
        });
        return count(size);
    } catch (ApiError& e) {
        if (!e.isTrustChallenge() && !e.transferred())
            e.setTransferred(control.done());
        throw;
    }
}

runtime::Message downloadFileTracked(const ConnectionParams& params, const std::string& appRemotePath,
                                     const std::string& localPath, uint64_t resumeOffset,
                                     TransferControl& control)
{
    const std::string remote = remotePath(params, appRemotePath);
    checkLocalPath(localPath);
    try {
        const uint64_t size = withRemote(params, [&](RemoteSession& s) {
            LocalSink sink(localPath, LocalSink::Mode::InPlace);
            try {
                return download(s, remote, sink, resumeOffset, control);
            } catch (ApiError& e) {
                if (!e.isTrustChallenge())
                    e.setTransferred(sink.prefix());
                throw;
            }
        });
        return count(size);
    } catch (ApiError& e) {
        // A failure before the transfer looked at the destination: what it
        // holds for sure.
        if (!e.isTrustChallenge() && !e.transferred())
            e.setTransferred(LocalSink::trustedSize(localPath));
        throw;
    }
}

runtime::Message extractArchive(const ConnectionParams& params, const std::string& appArchivePath,
                                const std::optional<std::string>& destination)
{
    if (params.protocol != Protocol::Sftp) {
        throw ApiError(code::kNotSupported, "Archive extraction works only over SFTP");
    }
    const std::string archivePath = remotePath(params, appArchivePath);
    const std::string dest = destination && !destination->empty() ? remotePath(params, *destination)
                                                                  : text::parentDirectory(archivePath);
    const auto command = sftp::extractCommandFor(archivePath, dest);
    if (!command) {
        throw ApiError(code::kNotSupported,
                       "Cannot extract " + text::baseName(archivePath) + ": unknown archive type");
    }
    const auto result = withSsh(params, [&](sftp::SftpSession& s) {
        if (s.execute(sftp::toolCheckCommand(command->tool)).exitCode != 0) {
            throw ApiError(code::kToolMissing, command->tool + " not found on remote server");
        }
        return s.execute(command->command);
    });
    Writer w(ReplyKind::Success);
    w.beginList(3);
    if (result.exitCode == 0) {
        w.boolean(true).text("Extracted " + text::fromRemote(text::baseName(archivePath)));
    } else {
        std::string message = text::sanitizeUtf8(result.stderrText);
        while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
            message.pop_back();
        if (message.empty())
            message = command->tool + " failed with exit code " + std::to_string(result.exitCode);
        w.boolean(false).text(message);
    }
    w.text(text::sanitizeUtf8(result.stdoutText));
    return w.take();
}

runtime::Message executeSshCommand(const ConnectionParams& params, const std::string& command)
{
    static const std::atomic<bool> never{false};
    return executeSshCommand(params, command, never);
}

runtime::Message executeSshCommand(const ConnectionParams& params, const std::string& command,
                                   const std::atomic<bool>& stop)
{
    if (command.find('\0') != std::string::npos)
        throw ApiError(code::kInvalidArgument, "A command cannot contain NUL");
    const auto result = withSsh(params, [&](sftp::SftpSession& s) { return s.execute(command, &stop); });
    Writer w(ReplyKind::Success);
    w.beginList(3)
        .integer(result.exitCode)
        .text(text::sanitizeUtf8(result.stdoutText))
        .text(text::sanitizeUtf8(result.stderrText));
    return w.take();
}

} // namespace pelarim::ops
