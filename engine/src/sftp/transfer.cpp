// Pipelined SFTP transfers. Many requests stay in flight so throughput does
// not depend on the round-trip time; a download over one connection reaches
// the disk strictly in order (a large one may take more, see
// download_spread.cpp), and after a failure or cancel an upload's remote file keeps exactly
// the contiguous prefix the server acknowledged.
#include <algorithm>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "remote/session_pool.hpp"
#include "runtime/runtime.hpp"
#include "sftp/sftp_session.hpp"
#include "sftp/upload_share.hpp"
#include "transfer/contiguous_prefix.hpp"
#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

namespace {
// Bytes kept in flight: enough for a fast link with tens of milliseconds of
// round trip, small enough to keep memory low.
constexpr uint64_t kBytesInFlight = 8u * 1024 * 1024;

size_t requestsInFlight(uint32_t chunk)
{
    return static_cast<size_t>(std::clamp<uint64_t>(kBytesInFlight / chunk, 4, 128));
}

struct Range
{
    uint64_t offset;
    uint32_t len;
};

// A failed write says "disk full" only where the server named it; a bare
// failure (all a version 3 server can say about a full disk) is a refusal.
[[noreturn]] void throwWriteRefused(const PacketReader& status, const std::string& what)
{
    try {
        PacketReader body = status;
        SftpChannel::throwStatus(body, what);
    } catch (const ApiError& e) {
        if (e.code() == code::kDiskFull)
            throw WriteRefused(e.code(), e.message());
    }
    throw WriteRefused(code::kRemoteError, what + ": the server refused the write");
}

bool isWriteRefused(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const WriteRefused&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::optional<RemoteFileIdentity> SftpSession::identify(const std::string& path)
{
    const auto attrs = sftp().stat(path, true);
    if (!attrs)
        return std::nullopt;
    RemoteFileIdentity id;
    id.size = attrs->size;
    if (attrs->has(fx::kAttrTimes))
        id.modified = attrs->mtime;
    return id;
}

std::string SftpSession::readRange(const std::string& path, uint64_t offset, uint32_t len)
{
    const std::string handle = sftp().open(path, fx::kOpenRead);
    std::string out;
    try {
        while (out.size() < len) {
            const uint32_t want =
                std::min<uint32_t>(len - static_cast<uint32_t>(out.size()), sftp().maxReadLength());
            sftp().sendRead(handle, offset + out.size(), want);
            auto reply = sftp().receive("reading");
            if (reply.type == fx::kStatus) {
                auto peek = reply.body;
                if (peek.u32() == fx::kStatusEof)
                    break;
                SftpChannel::throwStatus(reply.body, "Read " + path);
            }
            if (reply.type != fx::kData)
                throw ApiError(code::kProtocolError, "unexpected SFTP reply to a read");
            const std::string_view data = reply.body.string();
            if (data.empty() || data.size() > want)
                throw ApiError(code::kProtocolError, "SFTP read of a wrong size");
            out.append(data);
        }
    } catch (...) {
        sftp().closeAfterFailure(handle);
        throw;
    }
    sftp().close(handle);
    return out;
}

uint64_t SftpSession::download(const std::string& remotePath, uint64_t offset, uint64_t /*statedSize*/,
                               LocalSink& sink, TransferControl& control)
{
    control.setDone(sink.prefix());
    const std::string handle = sftp().open(remotePath, fx::kOpenRead);
    uint64_t size = 0;
    bool spread = false;
    try {
        // The size at open is the download's end: a file that grows meanwhile
        // (a live log) is taken as it was.
        const Attributes attrs = sftp().fstat(handle, remotePath);
        if (!attrs.has(fx::kAttrSize))
            throw ApiError(code::kProtocolError, "Download " + remotePath + ": no size stated");
        size = attrs.size;
        control.setTotal(size);
        sink.open();
        // Several connections write out of order: only where the file can
        // keep its prefix for a resume after a kill.
        spread = size > offset && spreadsDownload(size - offset) && sink.recordPrefix();
    } catch (...) {
        sftp().closeAfterFailure(handle);
        throw;
    }
    if (spread)
        return downloadSpread(handle, remotePath, offset, size, sink, control);
    const uint32_t chunk = sftp().maxReadLength();
    const size_t maxInFlight = requestsInFlight(chunk);
    std::unordered_map<uint32_t, Range> pending;
    // Answers ahead of a missing range wait here, so the file on disk is a
    // true prefix whatever ends the process. Reads are only sent within
    // kBytesInFlight of the written prefix, which bounds what waits.
    std::map<uint64_t, std::string> early;
    uint64_t written = offset;
    uint64_t next = offset;
    uint64_t end = size; // lowered when the file turns out shorter
    const auto writeInOrder = [&](uint64_t at, std::string_view data) {
        if (at != written) {
            early.emplace(at, std::string(data));
            return;
        }
        sink.write(at, data.data(), data.size());
        written += data.size();
        for (auto it = early.begin(); it != early.end() && it->first == written; it = early.erase(it)) {
            sink.write(it->first, it->second.data(), it->second.size());
            written += it->second.size();
        }
        control.setDone(written);
    };
    try {
        for (;;) {
            control.throwIfCancelled();
            while (pending.size() < maxInFlight && next < end && next - written < kBytesInFlight) {
                const auto len = static_cast<uint32_t>(std::min<uint64_t>(chunk, end - next));
                pending[sftp().sendRead(handle, next, len)] = Range{next, len};
                next += len;
            }
            if (pending.empty())
                break;
            auto reply = sftp().receive("reading");
            const auto it = pending.find(reply.id);
            if (it == pending.end())
                throw ApiError(code::kProtocolError, "SFTP reply for an unknown request");
            const Range req = it->second;
            pending.erase(it);
            if (reply.type == fx::kData) {
                const std::string_view data = reply.body.string();
                if (data.empty() || data.size() > req.len) {
                    throw ApiError(code::kProtocolError,
                                   "SFTP read returned " + std::to_string(data.size()) + " bytes");
                }
                if (data.size() < req.len && req.offset + data.size() < end) {
                    // A short read: ask again for the rest of this range.
                    const Range rest{req.offset + data.size(), static_cast<uint32_t>(req.len - data.size())};
                    pending[sftp().sendRead(handle, rest.offset, rest.len)] = rest;
                }
                writeInOrder(req.offset, data);
            } else if (reply.type == fx::kStatus) {
                auto peek = reply.body;
                if (peek.u32() != fx::kStatusEof)
                    SftpChannel::throwStatus(reply.body, "Read " + remotePath);
                end = std::min(end, req.offset);
            } else {
                throw ApiError(code::kProtocolError, "unexpected SFTP reply to a read");
            }
        }
    } catch (...) {
        // Replies still owed would desynchronise the next request.
        if (!pending.empty())
            sftp().markBroken();
        sftp().closeAfterFailure(handle);
        throw;
    }
    sftp().close(handle);
    return size;
}

void SftpSession::pumpWrites(const std::string& handle, UploadShare& share, const std::string& remotePath,
                             const std::function<void()>& tick)
{
    SftpChannel& channel = sftp();
    const uint32_t chunk = channel.maxWriteLength();
    const size_t maxInFlight = requestsInFlight(chunk);
    std::vector<uint8_t> buffer(chunk);
    std::unordered_map<uint32_t, WriteRange> pending;
    bool stopped = false;

    // Waiting for the owed replies keeps the request stream in step, and tells
    // exactly which ranges the server holds. A broken channel ends at once.
    try {
        for (;;) {
            if (tick)
                tick();
            while (!stopped && pending.size() < maxInFlight) {
                // A full window is waited out by reading acknowledgements, so
                // progress follows what the server took.
                if (!pending.empty() && !channel.canSendNow(chunk))
                    break;
                const auto range = share.take(chunk);
                if (!range)
                    break;
                try {
                    share.control().throwIfCancelled();
                    const size_t got = share.source().read(range->offset, buffer.data(), range->len);
                    if (got != range->len) {
                        throw ApiError(code::kLocalIoError,
                                       "The local file " + share.source().path() + " shrank");
                    }
                    pending[channel.sendWrite(handle, range->offset, buffer.data(), range->len)] = *range;
                } catch (...) {
                    if (!channel.isUsable())
                        throw;
                    share.fail(std::current_exception());
                    stopped = true;
                }
            }
            if (pending.empty())
                break;
            auto reply = channel.receive("writing");
            const auto it = pending.find(reply.id);
            if (it == pending.end() || reply.type != fx::kStatus) {
                channel.markBroken();
                throw ApiError(code::kProtocolError, "unexpected SFTP reply to a write");
            }
            const WriteRange req = it->second;
            pending.erase(it);
            auto peek = reply.body;
            if (peek.u32() == fx::kStatusOk) {
                share.acknowledge(req);
            } else {
                try {
                    throwWriteRefused(reply.body, "Write " + remotePath);
                } catch (...) {
                    share.fail(std::current_exception());
                    stopped = true;
                }
            }
        }
    } catch (const ConnectionLost& e) {
        const ConnectionLost lost("Upload " + remotePath + ": " + e.message());
        share.fail(std::make_exception_ptr(lost));
        throw lost;
    } catch (const ApiError& e) {
        if (e.code() != code::kTimeout) {
            share.fail(std::current_exception());
            throw;
        }
        const ApiError timeout(code::kTimeout, "Upload " + remotePath + ": " + e.message());
        share.fail(std::make_exception_ptr(timeout));
        throw timeout;
    } catch (...) {
        share.fail(std::current_exception());
        throw;
    }
}

void SftpSession::joinShare(sftp::ConnectionShare& share, const ConnectionParams& params,
                            const std::string& path, uint32_t openFlags, const char* lostNote,
                            const std::function<void(SftpSession& session, const std::string& handle)>& work)
{
    if (share.closed())
        return;
    try {
        auto lease =
            SessionPool::instance().acquire(params.poolKey(), [&params]() -> std::unique_ptr<RemoteSession> {
                return std::make_unique<SftpSession>(params);
            });
        auto* session = dynamic_cast<SftpSession*>(lease.get());
        if (session == nullptr || share.closed())
            return;
        SftpChannel& channel = session->sftp();
        const std::string handle = channel.open(path, openFlags);
        if (!share.enter()) {
            channel.closeAfterFailure(handle);
            return;
        }
        work(*session, handle);
        share.leave();
        channel.closeAfterFailure(handle);
    } catch (const std::exception& e) {
        log::info(std::string(lostNote) + e.what());
    }
}

void SftpSession::helpUpload(const std::shared_ptr<UploadShare>& share, const ConnectionParams& params,
                             const std::string& path, const std::string& remotePath)
{
    const auto write = [&share, &remotePath](SftpSession& session, const std::string& handle) {
        try {
            session.pumpWrites(handle, *share, remotePath, {});
        } catch (...) {
            // Recorded in the share: the transfer fails with it.
        }
    };
    joinShare(*share, params, path, fx::kOpenWrite, "An upload goes on without an extra connection: ", write);
}

SftpSession::Written SftpSession::writePipelined(const std::string& handle, const LocalSource& source,
                                                 uint64_t offset, TransferControl& control,
                                                 const std::string& remotePath, const std::string& spreadPath)
{
    const uint64_t total = source.size();
    auto share = std::make_shared<UploadShare>(source, control, offset);
    // Whatever ends this call, no write of a helper is on its way afterwards.
    struct Closer
    {
        UploadShare& share;
        ~Closer() { share.closeAndWait(); }
    } closer{*share};

    std::function<void()> tick;
    const bool spread = !spreadPath.empty() && (total - offset >= kMinSpreadBytes || fixedUploadChannels());
    if (spread) {
        // Helpers are asked for once the first connection's rate is known. They
        // join when they are ready; one that cannot connect or open the file
        // leaves the upload to the others.
        const auto started = std::chrono::steady_clock::now();
        tick = [&, started, planned = false]() mutable {
            if (planned)
                return;
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (!fixedUploadChannels() && elapsed < kMeasureFor)
                return;
            planned = true;
            const uint64_t acknowledged = control.acknowledged() - offset;
            const size_t extra = extraUploadChannels(total - offset - acknowledged, acknowledged, elapsed);
            for (size_t i = 0; i < extra; ++i) {
                runtime::runInBackground([share, params = m_ssh->params(), spreadPath, remotePath] {
                    helpUpload(share, params, spreadPath, remotePath);
                });
            }
        };
    }
    pumpWrites(handle, *share, remotePath, tick);
    share->closeAndWait();
    std::exception_ptr failure = share->failure();
    const uint64_t acked = share->prefix();
    if (!failure && acked != total) {
        failure = std::make_exception_ptr(ApiError(
            code::kProtocolError, "Upload " + remotePath + ": the server did not acknowledge every write"));
    }
    return Written{acked, failure};
}

uint64_t SftpSession::upload(const LocalSource& source, const std::string& remotePath, uint64_t offset,
                             std::optional<uint64_t> remoteSize, TransferControl& control)
{
    const uint64_t total = source.size();
    control.setTotal(total);
    control.setDone(offset);
    uint32_t flags = fx::kOpenWrite | fx::kOpenCreate;
    if (offset == 0)
        flags |= fx::kOpenTruncate;
    const std::string handle = sftp().open(remotePath, flags);
    if (offset > 0 && remoteSize != offset)
        sftp().truncate(handle, offset);

    // A lost connection propagates from here; after any other failure the
    // remote file is cut back to what was acknowledged.
    const Written written = writePipelined(handle, source, offset, control, remotePath, {});
    if (written.failure) {
        try {
            sftp().truncate(handle, written.acked);
            sftp().close(handle);
        } catch (...) {
        }
        std::rethrow_exception(written.failure);
    }
    sftp().close(handle);
    return total;
}

std::string SftpSession::resolveTarget(const std::string& remotePath, std::optional<Attributes>& existing)
{
    // Saving through a link changes the file it points to, as a write in place
    // did, and the link stays a link.
    std::string target = remotePath;
    existing = sftp().stat(remotePath, false);
    if (existing && existing->isLink()) {
        target = sftp().realpath(remotePath);
        existing = sftp().stat(target, false);
    }
    if (existing && existing->isDirectory())
        throw ApiError(code::kRemoteError, "Upload " + remotePath + ": is a directory");
    return target;
}

bool SftpSession::replaceable(const std::optional<Attributes>& existing)
{
    // A device or pipe is written to, never replaced.
    return !existing || (existing->has(fx::kAttrPermissions) && existing->fileType() == 0100000u);
}

void SftpSession::putInPlace(std::string& handle, const std::string& temp, const std::string& target,
                             const std::optional<Attributes>& existing, bool& keepTemporary,
                             std::string& temporary)
{
    if (existing)
        sftp().setPermissions(handle, existing->permissions & 07777u);
    if (sftp().hasExtension("fsync@openssh.com"))
        sftp().fsync(handle);
    const std::string closing = std::move(handle);
    handle.clear();
    sftp().close(closing);
    if (sftp().hasExtension("posix-rename@openssh.com")) {
        sftp().posixRename(temp, target);
        return;
    }
    // Version 3 renames only onto a free name. Once the destination may be
    // gone, the temporary file may hold the only copy: it is kept.
    if (existing) {
        temporary.clear();
        try {
            sftp().remove(target);
        } catch (...) {
            keepTemporary = !sftp().isUsable();
            throw;
        }
        keepTemporary = true;
    }
    try {
        sftp().rename(temp, target);
    } catch (const ApiError& e) {
        if (!keepTemporary)
            throw;
        throw ApiError(e.code(), e.message() + "; the new content is in " + temp);
    }
}

uint64_t SftpSession::uploadReplacing(const LocalSource& source, const std::string& remotePath,
                                      TransferControl& control, std::string& temporary)
{
    control.setTotal(source.size());
    control.setDone(0);
    std::optional<Attributes> existing;
    const std::string target = resolveTarget(remotePath, existing);
    const std::string temp = text::temporarySibling(target);
    if (temp.empty())
        throw ApiError(code::kInvalidArgument, "Upload " + remotePath + ": not a file name");
    if (!replaceable(existing))
        return upload(source, target, 0, std::nullopt, control);
    // A file the user may not write stays refused, as a write in place was:
    // replacing needs only the directory's permission.
    if (existing)
        sftp().close(sftp().open(target, fx::kOpenWrite));

    std::string handle;
    try {
        // Private while incomplete; it takes the destination's mode at the end.
        handle = sftp().open(temp, fx::kOpenWrite | fx::kOpenCreate | fx::kOpenExclusive,
                             existing ? std::optional<uint32_t>(0600) : std::nullopt);
    } catch (const ApiError& e) {
        if (e.code() != code::kPermissionDenied)
            throw;
        // Writing in place instead would leave the file destroyed by a
        // failure midway.
        throw ApiError(code::kPermissionDenied, noTemporaryBeside(remotePath));
    }
    temporary = temp;
    bool keepTemporary = false;
    try {
        const Written written = writePipelined(handle, source, 0, control, remotePath, temp);
        if (written.failure)
            std::rethrow_exception(written.failure);
        if (!source.unchangedSinceOpen())
            throw ApiError(code::kTruncated, sourceChangedDuringUpload(remotePath));
        putInPlace(handle, temp, target, existing, keepTemporary, temporary);
    } catch (...) {
        if (!keepTemporary && sftp().isUsable()) {
            try {
                if (!handle.empty())
                    sftp().close(handle);
            } catch (...) {
            }
            try {
                sftp().remove(temp);
                temporary.clear();
            } catch (...) {
            }
        }
        throw;
    }
    temporary.clear();
    return source.size();
}

uint64_t SftpSession::uploadThroughPart(const LocalSource& source, const std::string& remotePath,
                                        const std::string& partSuffix, uint64_t resumeOffset,
                                        TransferControl& control)
{
    const uint64_t total = source.size();
    control.setTotal(total);
    control.setDone(0);
    std::optional<Attributes> existing;
    const std::string target = resolveTarget(remotePath, existing);
    if (!replaceable(existing))
        return upload(source, target, 0, std::nullopt, control);
    if (existing)
        sftp().close(sftp().open(target, fx::kOpenWrite));
    const std::string temp = target + partSuffix;

    uint32_t flags = fx::kOpenWrite | fx::kOpenCreate;
    if (resumeOffset == 0)
        flags |= fx::kOpenTruncate;
    std::string handle;
    try {
        handle = sftp().open(temp, flags, existing ? std::optional<uint32_t>(0600) : std::nullopt);
    } catch (const ApiError& e) {
        if (e.code() != code::kPermissionDenied)
            throw;
        throw ApiError(code::kPermissionDenied, noTemporaryBeside(remotePath));
    }
    uint64_t start = 0;
    bool keepTemporary = false;
    try {
        if (resumeOffset > 0) {
            const Attributes attrs = sftp().fstat(handle, temp);
            start = std::min({resumeOffset, attrs.size, total});
            if (attrs.size != start)
                sftp().truncate(handle, start);
        }
        control.setDone(start);
        // A lost connection propagates from here; after any other failure the
        // temporary file is cut back to what was acknowledged, ready to resume.
        const Written written = writePipelined(handle, source, start, control, remotePath, temp);
        // A refused write (a full disk, mostly) or a source that changed
        // leaves nothing worth resuming: the temporary file goes. Where the
        // server will not remove it, it keeps the acknowledged prefix.
        const bool changed = !written.failure && !source.unchangedSinceOpen();
        if (changed || (written.failure && isWriteRefused(written.failure))) {
            try {
                sftp().truncate(handle, written.acked);
            } catch (...) {
            }
            const std::string closing = std::move(handle);
            handle.clear();
            sftp().closeAfterFailure(closing);
            bool removed = false;
            try {
                sftp().remove(temp);
                removed = true;
            } catch (...) {
            }
            if (removed || changed)
                control.setDone(0);
            if (changed)
                throw ApiError(code::kTruncated, sourceChangedDuringUpload(remotePath));
            std::rethrow_exception(written.failure);
        }
        if (written.failure) {
            try {
                sftp().truncate(handle, written.acked);
            } catch (...) {
            }
            std::rethrow_exception(written.failure);
        }
        std::string kept = temp; // kept on a failure either way, for a resume
        putInPlace(handle, temp, target, existing, keepTemporary, kept);
    } catch (ApiError& e) {
        if (!handle.empty())
            sftp().closeAfterFailure(handle);
        e.setTransferred(control.done());
        throw;
    } catch (...) {
        if (!handle.empty())
            sftp().closeAfterFailure(handle);
        throw;
    }
    return total;
}

} // namespace pelarim::sftp
