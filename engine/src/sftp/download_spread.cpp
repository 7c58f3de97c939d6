// A large SFTP download over several connections: each reads stripes of the
// file and writes them at their place in the partial file, and the prefix on
// disk is recorded on the file so that a kill never lets bytes beyond a gap
// count. Each connection writes its own reads in order, so one connection
// alone writes the file strictly in order.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "remote/session_pool.hpp"
#include "runtime/runtime.hpp"
#include "sftp/download_share.hpp"
#include "sftp/sftp_session.hpp"
#include "sftp/upload_share.hpp"
#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::sftp {

namespace {
// The bytes the first connection keeps in flight, as a single one does; an
// extra one keeps half, which bounds the memory of replies waiting to be
// read while several connections together still fill a distant link.
constexpr uint64_t kBytesInFlight = 8u * 1024 * 1024;
constexpr uint64_t kHelperBytesInFlight = kBytesInFlight / 2;
// What a connection takes at a time: long runs keep the server's reads
// sequential, short enough that the connections finish close together.
constexpr uint64_t kStripe = 2u * 1024 * 1024;

size_t requestsInFlight(uint64_t bytes, uint32_t chunk)
{
    return static_cast<size_t>(std::clamp<uint64_t>(bytes / chunk, 4, 128));
}
} // namespace

bool SftpSession::spreadsDownload(uint64_t remaining)
{
    if (const auto fixed = fixedDownloadChannels())
        return *fixed > 1;
    return remaining >= kMinSpreadBytes;
}

void SftpSession::pumpReads(const std::string& handle, DownloadShare& share, const std::string& remotePath,
                            const std::function<void()>& tick)
{
    SftpChannel& channel = sftp();
    const uint32_t chunk = channel.maxReadLength();
    const size_t maxInFlight = requestsInFlight(tick ? kBytesInFlight : kHelperBytesInFlight, chunk);
    struct Slot
    {
        uint32_t len;
        std::string data; // what arrived of a read cut short, or ahead of an earlier one
        bool complete = false;
    };
    // This connection's reads not yet written, by offset; one request at a
    // time is out for each.
    std::map<uint64_t, Slot> slots;
    std::unordered_map<uint32_t, uint64_t> pending;
    std::optional<ReadRange> stripe;
    LocalSink& sink = share.sink();
    TransferControl& control = share.control();

    const auto writeReady = [&] {
        while (!slots.empty() && slots.begin()->second.complete) {
            const auto node = slots.extract(slots.begin());
            const std::string& data = node.mapped().data;
            if (!data.empty()) {
                sink.write(node.key(), data.data(), data.size());
                share.wrote(data.size());
            }
        }
    };
    try {
        for (;;) {
            if (tick)
                tick();
            while (!share.failed() && !control.cancelled() && slots.size() < maxInFlight) {
                if (!stripe || stripe->len == 0) {
                    stripe = share.take(kStripe);
                    if (!stripe)
                        break;
                }
                const auto len = static_cast<uint32_t>(std::min<uint64_t>(chunk, stripe->len));
                slots.emplace(stripe->offset, Slot{len, {}, false});
                pending[channel.sendRead(handle, stripe->offset, len)] = stripe->offset;
                stripe->offset += len;
                stripe->len -= len;
            }
            if (pending.empty())
                break;
            auto reply = channel.receive("reading");
            const auto it = pending.find(reply.id);
            if (it == pending.end())
                throw ApiError(code::kProtocolError, "SFTP reply for an unknown request");
            const uint64_t at = it->second;
            pending.erase(it);
            Slot& slot = slots.at(at);
            const uint64_t from = at + slot.data.size();
            const auto want = static_cast<uint32_t>(slot.len - slot.data.size());
            if (reply.type == fx::kData) {
                const std::string_view data = reply.body.string();
                if (data.empty() || data.size() > want) {
                    throw ApiError(code::kProtocolError,
                                   "SFTP read returned " + std::to_string(data.size()) + " bytes");
                }
                if (data.size() < want && from + data.size() < share.end()) {
                    // A short read: ask again for the rest of this range.
                    slot.data.append(data);
                    pending[channel.sendRead(handle, from + data.size(),
                                             want - static_cast<uint32_t>(data.size()))] = at;
                } else if (slot.data.empty() && at == slots.begin()->first) {
                    sink.write(at, data.data(), data.size());
                    share.wrote(data.size());
                    slots.erase(slots.begin());
                } else {
                    slot.data.append(data);
                    slot.complete = true;
                }
            } else if (reply.type == fx::kStatus) {
                auto peek = reply.body;
                if (peek.u32() != fx::kStatusEof)
                    SftpChannel::throwStatus(reply.body, "Read " + remotePath);
                share.endAt(from);
                slot.complete = true;
            } else {
                throw ApiError(code::kProtocolError, "unexpected SFTP reply to a read");
            }
            writeReady();
        }
    } catch (...) {
        // Replies still owed would desynchronise the next request.
        if (!pending.empty())
            channel.markBroken();
        throw;
    }
}

void SftpSession::helpDownload(const std::shared_ptr<DownloadShare>& share, const ConnectionParams& params,
                               const std::string& remotePath)
{
    const auto read = [&share, &remotePath](SftpSession& session, const std::string& handle) {
        try {
            session.pumpReads(handle, *share, remotePath, {});
        } catch (const ConnectionLost& e) {
            // This connection's loss, not the first one's: that one stays
            // pooled, and the download is not retried behind the caller's back.
            share->fail(std::make_exception_ptr(
                ApiError(code::kConnectionFailed, "Download " + remotePath + ": " + e.message())));
        } catch (...) {
            share->fail(std::current_exception());
        }
    };
    joinShare(*share, params, remotePath, fx::kOpenRead,
              "A download goes on without an extra connection: ", read);
}

uint64_t SftpSession::downloadSpread(const std::string& handle, const std::string& remotePath,
                                     uint64_t offset, uint64_t size, LocalSink& sink,
                                     TransferControl& control)
{
    auto share = std::make_shared<DownloadShare>(sink, control, offset, size);
    // Whatever ends this call, no helper writes to the sink afterwards.
    struct Closer
    {
        DownloadShare& share;
        ~Closer() { share.closeAndWait(); }
    } closer{*share};

    // Helpers are asked for once the first connection's rate is known, by
    // the rule uploads follow. They join when they are ready; one that cannot
    // connect or open the file leaves the download to the others.
    const auto started = std::chrono::steady_clock::now();
    std::function<void()> tick = [&, started, planned = false]() mutable {
        control.throwIfCancelled();
        if (planned)
            return;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const auto fixed = fixedDownloadChannels();
        if (!fixed && elapsed < kMeasureFor)
            return;
        planned = true;
        const uint64_t done = control.acknowledged() - offset;
        const size_t extra =
            extraChannels(fixed, size - offset - std::min(done, size - offset), done, elapsed);
        for (size_t i = 0; i < extra; ++i) {
            runtime::runInBackground(
                [share, params = m_ssh->params(), remotePath] { helpDownload(share, params, remotePath); });
        }
    };
    try {
        pumpReads(handle, *share, remotePath, tick);
    } catch (...) {
        share->fail(std::current_exception());
        share->closeAndWait();
        sftp().closeAfterFailure(handle);
        throw;
    }
    share->closeAndWait();
    if (const std::exception_ptr failure = share->failure()) {
        sftp().closeAfterFailure(handle);
        std::rethrow_exception(failure);
    }
    sftp().close(handle);
    return size;
}

} // namespace pelarim::sftp
