#include "sftp/sftp_session.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <optional>

#include "core/api_error.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"

namespace pelarim::sftp {

namespace {
// A tree deeper than this, or a listing longer, comes from a looping or
// hostile server rather than a real file system.
constexpr int kMaxTreeDepth = 256;
constexpr size_t kMaxListing = 2'000'000;
// READDIR requests kept in flight: a server sends about a hundred entries per
// reply, so this covers a few thousand entries per round trip.
constexpr size_t kListRequestsInFlight = 8;

} // namespace

SftpSession::SftpSession(const ConnectionParams& params, bool withSftp)
    : m_ssh(std::make_unique<SshConnection>(params))
{
    if (withSftp)
        sftp();
}

SftpChannel& SftpSession::sftp()
{
    // The channel's wait restarts whenever bytes arrive, so a reply queued
    // behind a transfer's data is no silence: the connection time-out needs
    // no floor.
    if (!m_sftp)
        m_sftp = std::make_unique<SftpChannel>(m_ssh->handle(), settings::connectionTimeout());
    return *m_sftp;
}

SftpSession::~SftpSession()
{
    m_sftp.reset(); // the channel closes before its session
    m_ssh.reset();
}

bool SftpSession::isUsable() const
{
    return m_ssh->isConnected() && (!m_sftp || m_sftp->isUsable());
}

bool SftpSession::identityStillTrusted() const
{
    return m_ssh->identityStillTrusted();
}

std::string SftpSession::currentDirectory()
{
    return sftp().realpath(".");
}

void SftpSession::readAll(const std::string& path, const std::function<void(std::vector<NameEntry>&)>& take)
{
    SftpChannel& channel = sftp();
    const std::string handle = channel.openDirectory(path);
    // Several READDIRs stay in flight so a long listing costs a few round trips
    // rather than one per batch. Requests on one handle are answered as if sent
    // one at a time, so the batches in request order, up to the first end mark,
    // are the directory; requests past the end just find the end again. A batch
    // whose reply comes early waits for the ones before it.
    std::deque<uint32_t> pending; // request ids, oldest first
    std::map<uint32_t, std::vector<NameEntry>> early;
    std::vector<NameEntry> batch;
    std::optional<uint32_t> endId; // the first request that found the end
    size_t count = 0;
    std::exception_ptr failure;
    const auto deliver = [&](std::vector<NameEntry>& entries) {
        count += entries.size();
        if (count > kMaxListing)
            throw ApiError(code::kProtocolError, "The listing of " + path + " does not end");
        take(entries);
    };
    try {
        for (;;) {
            while (!failure && !endId && pending.size() < kListRequestsInFlight) {
                pending.push_back(channel.sendReadDirectory(handle));
            }
            if (!failure && endId && (pending.empty() || pending.front() > *endId)) {
                // Complete. What is still owed can only repeat the end, and the close
                // can only fail on a handle that is finished with: none of it is
                // waited for.
                for (const uint32_t id : pending)
                    channel.ignoreReply(id);
                channel.ignoreReply(channel.sendClose(handle));
                return;
            }
            if (pending.empty())
                break; // after a failure, once nothing is owed
            auto reply = channel.receive("reading a directory");
            const auto it = std::find(pending.begin(), pending.end(), reply.id);
            if (it == pending.end())
                throw ApiError(code::kProtocolError, "SFTP reply for an unknown request");
            const uint32_t id = *it;
            const bool oldest = it == pending.begin();
            pending.erase(it);
            if (reply.type == fx::kName) {
                if (endId && id > *endId)
                    throw ApiError(code::kProtocolError, "The server listed entries after the end");
                if (failure)
                    continue;
                if (oldest) {
                    batch.clear();
                    SftpChannel::readNames(reply.body, batch);
                    deliver(batch);
                } else {
                    SftpChannel::readNames(reply.body, early[id]);
                }
            } else if (reply.type == fx::kStatus) {
                auto peek = reply.body;
                if (peek.u32() == fx::kStatusEof) {
                    if (!endId || id < *endId)
                        endId = id;
                } else if (!failure && (!endId || id < *endId)) {
                    try {
                        SftpChannel::throwStatus(reply.body, "Read directory " + path);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
            } else {
                throw ApiError(code::kProtocolError, "unexpected SFTP reply to readdir");
            }
            // Batches that waited for this one follow it.
            while (!early.empty() && (pending.empty() || early.begin()->first < pending.front())) {
                if (endId && early.begin()->first > *endId) {
                    throw ApiError(code::kProtocolError, "The server listed entries after the end");
                }
                if (!failure)
                    deliver(early.begin()->second);
                early.erase(early.begin());
            }
        }
    } catch (...) {
        // Replies still owed would desynchronise the next request.
        if (!pending.empty())
            channel.markBroken();
        channel.closeAfterFailure(handle);
        throw;
    }
    // Only a failure ends the loop with nothing owed.
    channel.closeAfterFailure(handle);
    std::rethrow_exception(failure);
}

std::vector<NameEntry> SftpSession::readAll(const std::string& path)
{
    std::vector<NameEntry> entries;
    readAll(path, [&](std::vector<NameEntry>& batch) {
        entries.insert(entries.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
    });
    return entries;
}

std::vector<RemoteEntry> SftpSession::list(const std::string& path)
{
    const ListedEntries names(path);
    std::vector<RemoteEntry> out;
    std::vector<std::pair<size_t, std::string>> links; // entry, path as the server's bytes
    // Entries are mapped while the next batches are on their way.
    readAll(path, [&](std::vector<NameEntry>& batch) {
        for (const auto& entry : batch) {
            if (entry.name == "." || entry.name == "..")
                continue;
            auto e = names.entry(entry.name);
            if (!e)
                continue;
            e->isDirectory = entry.attrs.isDirectory();
            if (entry.attrs.isLink())
                links.emplace_back(out.size(), text::joinRemote(path, entry.name));
            if (entry.attrs.has(fx::kAttrSize))
                e->size = entry.attrs.size;
            if (entry.attrs.has(fx::kAttrTimes))
                e->modified = entry.attrs.mtime;
            if (entry.attrs.has(fx::kAttrPermissions))
                e->permissions = entry.attrs.permissions & 07777u;
            out.push_back(std::move(*e));
        }
    });
    // The browser opens a link to a directory like the directory itself.
    for (const auto& [i, target] : links) {
        if (auto attrs = sftp().stat(target, true))
            out[i].isDirectory = attrs->isDirectory();
    }
    return out;
}

void SftpSession::makeDirectory(const std::string& path)
{
    sftp().makeDirectory(path);
}

void SftpSession::removeFile(const std::string& path)
{
    sftp().remove(path);
}

void SftpSession::rename(const std::string& from, const std::string& to)
{
    sftp().rename(from, to);
}

bool SftpSession::exists(const std::string& path)
{
    return sftp().stat(path, false).has_value();
}

std::optional<uint64_t> SftpSession::fileSize(const std::string& path)
{
    auto attrs = sftp().stat(path, true);
    if (!attrs || attrs->isDirectory())
        return std::nullopt;
    return attrs->size;
}

void SftpSession::removeDirectoryTree(const std::string& path)
{
    const auto attrs = sftp().stat(path, false);
    if (!attrs)
        throw ApiError(code::kNotFound, "Remove " + path + ": No such file");
    if (!attrs->isDirectory()) {
        // A link (or file) is removed itself; what it points to stays.
        sftp().remove(path);
        return;
    }
    removeTree(path, 0);
}

void SftpSession::removeTree(const std::string& path, int depth)
{
    if (depth > kMaxTreeDepth)
        throw ApiError(code::kRemoteError, "Directory tree too deep at " + path);
    auto entries = readAll(path);
    // Checked before anything is removed: joining such a name could reach
    // outside the tree.
    for (const auto& entry : entries) {
        if (entry.name != "." && entry.name != ".." && !text::isSafeEntryName(entry.name)) {
            throw ApiError(code::kProtocolError,
                           "The server listed an unsafe name in " + text::printable(path));
        }
    }
    for (auto& entry : entries) {
        if (entry.name == "." || entry.name == "..")
            continue;
        const std::string child = text::joinRemote(path, entry.name);
        if (!entry.attrs.has(fx::kAttrPermissions)) {
            if (auto attrs = sftp().stat(child, false))
                entry.attrs = *attrs;
        }
        // Listing attributes describe the entry itself, so a link to a directory
        // is removed as a link.
        if (entry.attrs.isDirectory()) {
            removeTree(child, depth + 1);
        } else {
            sftp().remove(child);
        }
    }
    sftp().removeDirectory(path);
}

} // namespace pelarim::sftp
