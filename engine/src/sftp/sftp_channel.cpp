/*
 * Speaks SFTP version 3 over a libssh channel, building the request packets and parsing the
 * replies itself. A request is assembled in a Packet, given an id by send() and pushed out by
 * writeAll(); replies collect in one input buffer, from which receive() cuts whole packets. Simple
 * operations go through request(), which waits for the one matching reply, while the send...
 * methods return an id at once so that callers can keep several requests in flight. Once the
 * stream can no longer be followed, m_broken is set and isUsable() answers false for good.
 */
#include "sftp/sftp_channel.hpp"

#include <algorithm>
#include <cstring>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "runtime/runtime.hpp"

namespace pelarim::sftp {

namespace {
// Larger than any reply we ask for (reads are capped below it); a bigger
// length can only come from a broken or hostile server.
constexpr size_t kMaxPacket = 4u * 1024 * 1024;
// libssh opens its receive window as far as the space we read into: 8 MiB
// keeps a download going at a few hundred MB/s over tens of milliseconds.
constexpr size_t kBufferSize = 8u * 1024 * 1024;
// A whole packet and its 4-byte length must fit, or ensure() could wait for bytes that have no
// room to arrive.
static_assert(kBufferSize >= kMaxPacket + 4);
constexpr uint32_t kMaxTransferChunk = 255u * 1024;
constexpr uint32_t kSftpVersion = 3;

uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

[[noreturn]] void protocolError(const std::string& what)
{
    throw ApiError(code::kProtocolError, "SFTP protocol error: " + what);
}
} // namespace

// ------------------------------------------------------------ PacketReader --

void PacketReader::need(size_t n) const
{
    // The readers check here before they advance, so m_pos does not pass m_len and the subtraction
    // cannot wrap, as adding a huge n to m_pos might.
    if (n > m_len - m_pos)
        protocolError("a reply is shorter than its fields");
}

uint8_t PacketReader::u8()
{
    need(1);
    return m_data[m_pos++];
}

uint32_t PacketReader::u32()
{
    need(4);
    const uint32_t v = be32(m_data + m_pos);
    m_pos += 4;
    return v;
}

uint64_t PacketReader::u64()
{
    // The high half is read in its own statement because C++ does not fix the order in which the
    // two operands of | are evaluated.
    const uint64_t hi = u32();
    return (hi << 32) | u32();
}

std::string_view PacketReader::string()
{
    const uint32_t n = u32();
    need(n);
    // A view into the packet, not a copy: it lasts only as long as the bytes under it stay in
    // place.
    std::string_view s(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return s;
}

Attributes PacketReader::attributes()
{
    // The fields have no tags of their own: the flags say which are present, in this fixed order.
    // One that nobody needs, such as the owner ids, must still be read to reach the next.
    Attributes a;
    a.flags = u32();
    if (a.has(fx::kAttrSize))
        a.size = u64();
    if (a.has(fx::kAttrUidGid)) {
        u32();
        u32();
    }
    if (a.has(fx::kAttrPermissions))
        a.permissions = u32();
    if (a.has(fx::kAttrTimes)) {
        u32(); // access time
        a.mtime = u32();
    }
    if (a.has(fx::kAttrExtended)) {
        const uint32_t count = u32();
        // A false count cannot keep this loop going for long: each pair takes at least 8 bytes, so
        // need() throws once the packet is used up.
        for (uint32_t i = 0; i < count; ++i) {
            string();
            string();
        }
    }
    return a;
}

// ------------------------------------------------------------------ Packet --

class SftpChannel::Packet
{
public:
    // Requests carry an id right after the type; INIT does not.
    Packet(uint8_t type, bool withId = true) : m_withId(withId)
    {
        m_buf.reserve(64);
        // Room for the length, and below for the id; both are known only when the packet is sent.
        put32(0);
        m_buf.push_back(type);
        if (withId)
            put32(0);
    }
    Packet& u32(uint32_t v)
    {
        put32(v);
        return *this;
    }
    Packet& u64(uint64_t v)
    {
        put32(static_cast<uint32_t>(v >> 32));
        put32(static_cast<uint32_t>(v));
        return *this;
    }
    Packet& string(std::string_view s)
    {
        put32(static_cast<uint32_t>(s.size()));
        m_buf.insert(m_buf.end(), s.begin(), s.end());
        return *this;
    }
    // Length and id are filled in when sent; extra bytes follow the packet.
    void finish(uint32_t id, size_t extra)
    {
        // The length does not count its own 4 bytes. A write with a 4-byte handle has 29 bytes
        // here, so 1000 bytes of data give 29 - 4 + 1000 = 1025.
        const auto total = static_cast<uint32_t>(m_buf.size() - 4 + extra);
        store32(0, total);
        // The id sits at 5, behind the 4-byte length and the type byte.
        if (m_withId)
            store32(5, id);
    }
    const std::vector<uint8_t>& bytes() const { return m_buf; }

private:
    void put32(uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_buf.push_back(static_cast<uint8_t>(v >> shift));
    }
    void store32(size_t pos, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_buf[pos + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    std::vector<uint8_t> m_buf;
    bool m_withId;
};

// ------------------------------------------------------------- SftpChannel --

SftpChannel::SftpChannel(ssh_session session, std::chrono::milliseconds replyTimeout)
    : m_session(session), m_timeout(replyTimeout), m_in(new uint8_t[kBufferSize]), m_capacity(kBufferSize)
{
    // The destructor does not run when a constructor throws, so every failure from here on has to
    // release the channel itself.
    m_channel = ssh_channel_new(session);
    if (m_channel == nullptr)
        throw ApiError(code::kConnectionFailed, "Cannot create an SSH channel");
    if (ssh_channel_open_session(m_channel) != SSH_OK) {
        const std::string e = ssh_get_error(session);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
        throw ApiError(code::kConnectionFailed, "Cannot open an SSH channel: " + e);
    }
    if (ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK) {
        const std::string e = ssh_get_error(session);
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
        throw ApiError(code::kNotSupported, "The server offers no SFTP: " + e);
    }
    try {
        negotiate();
        queryLimits();
    } catch (...) {
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
        m_channel = nullptr;
        throw;
    }
}

SftpChannel::~SftpChannel()
{
    if (m_channel == nullptr)
        return;
    // A broken channel skips the orderly goodbye, since its connection may no longer take data,
    // but it is still freed.
    if (!m_broken && ssh_channel_is_open(m_channel)) {
        ssh_channel_send_eof(m_channel);
        ssh_channel_close(m_channel);
    }
    ssh_channel_free(m_channel);
}

bool SftpChannel::isUsable() const
{
    return !m_broken && m_channel != nullptr && ssh_channel_is_open(m_channel) &&
           !ssh_channel_is_eof(m_channel);
}

std::string SftpChannel::closedMessage(const char* during) const
{
    const char* reason = ssh_get_error(m_session);
    std::string message = std::string("The SFTP connection closed while ") + during;
    if (reason != nullptr && *reason != '\0')
        message += std::string(": ") + reason;
    return message;
}

void SftpChannel::writeAll(const uint8_t* data, size_t len)
{
    // The deadline limits silence, not the whole write: it is set anew whenever some bytes went
    // out, so a slow but steady server never meets it.
    auto deadline = std::chrono::steady_clock::now() + m_timeout;
    while (len > 0) {
        // Never more than the server's window: a write beyond it would block in
        // libssh without reading the replies that come meanwhile.
        const uint32_t window = ssh_channel_window_size(m_channel);
        if (window == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                m_broken = true;
                throw ApiError(code::kTimeout, "Time-out while writing: the server took no data for " +
                                                   std::to_string(m_timeout.count() / 1000) + " s");
            }
            // Reading brings the server's window adjustments.
            readAvailable(100, "writing");
            continue;
        }
        // With 261120 bytes to send and a window of 100000, the first round writes 100000 and the
        // loop goes on with the rest. One call takes at most 1 MiB.
        const auto n = static_cast<uint32_t>(std::min<size_t>({len, window, size_t{1} << 20}));
        const auto started = std::chrono::steady_clock::now();
        const int written = ssh_channel_write(m_channel, data, n);
        if (written == SSH_ERROR || written <= 0) {
            // Part of a packet may already be out, so whatever followed would be read by the
            // server as the rest of it. The channel cannot be used again.
            m_broken = true;
            // libssh gives up on a socket that takes nothing for its time-out (the
            // connection time-out too); any quicker failure is a closed connection.
            if (std::chrono::steady_clock::now() - started >= m_timeout) {
                throw ApiError(code::kTimeout, "Time-out while writing: the connection took no data for " +
                                                   std::to_string(m_timeout.count() / 1000) + " s");
            }
            throw ConnectionLost(closedMessage("writing"));
        }
        data += written;
        len -= static_cast<size_t>(written);
        deadline = std::chrono::steady_clock::now() + m_timeout;
    }
}

bool SftpChannel::canSendNow(size_t dataLength) const
{
    // Besides the data, a write packet takes 25 bytes and the handle, so 64 leaves room for a
    // handle of 39 bytes. A caller can ask this first to avoid waiting in writeAll().
    return ssh_channel_window_size(m_channel) >= dataLength + 64;
}

uint32_t SftpChannel::send(Packet& packet)
{
    // INIT uses up a number too, though finish() does not write it into that packet.
    const uint32_t id = m_nextId++;
    packet.finish(id, 0);
    writeAll(packet.bytes().data(), packet.bytes().size());
    return id;
}

void SftpChannel::compact(size_t wanted)
{
    // An empty buffer starts again at the front for free. Unread bytes are moved only when the
    // space behind m_inStart is too small for what is wanted, which saves a move per packet.
    if (m_inStart == m_inEnd)
        m_inStart = m_inEnd = 0;
    if (m_capacity - m_inStart < wanted) {
        // Move the unread part to the front (a packet always fits the buffer).
        std::memmove(m_in.get(), m_in.get() + m_inStart, m_inEnd - m_inStart);
        m_inEnd -= m_inStart;
        m_inStart = 0;
    }
}

size_t SftpChannel::readAvailable(int sliceMs, const char* during)
{
    compact(1);
    if (m_inEnd == m_capacity)
        return 0;
    // Returns the number of bytes added, or 0 when nothing came within the slice. As 0 from libssh
    // can also mean the end of the channel, that is checked separately below.
    const int n = ssh_channel_read_timeout(m_channel, m_in.get() + m_inEnd,
                                           static_cast<uint32_t>(m_capacity - m_inEnd), 0, sliceMs);
    if (n > 0) {
        m_inEnd += static_cast<size_t>(n);
        return static_cast<size_t>(n);
    }
    if (n == SSH_ERROR || ssh_channel_is_eof(m_channel) || !ssh_channel_is_open(m_channel)) {
        m_broken = true;
        throw ConnectionLost(closedMessage(during));
    }
    // Looked at only when no data came, so the callers wait in short slices to notice a shutdown
    // soon.
    if (runtime::isShutDown()) {
        m_broken = true;
        throw ApiError(code::kCancelled, "The engine is shutting down");
    }
    return 0;
}

void SftpChannel::fill(size_t wanted, const char* during)
{
    // This leaves free space behind m_inEnd while fewer than wanted bytes are unread, so
    // readAvailable() does not find the buffer full here.
    compact(wanted);
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With 30 s left the slice is 500 ms, with 120 ms left it is 120, and a deadline just
        // passed still gives 1 ms.
        const int slice = static_cast<int>(std::clamp<int64_t>(left.count(), 1, 500));
        // Any data ends the wait, even less than wanted. ensure() then calls again with a fresh
        // deadline, so the time-out measures a server's silence and not the time a large reply
        // takes.
        if (readAvailable(slice, during) > 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            m_broken = true;
            throw ApiError(code::kTimeout, std::string("Time-out while ") + during +
                                               ": the server sent nothing for " +
                                               std::to_string(m_timeout.count() / 1000) + " s");
        }
    }
}

void SftpChannel::ensure(size_t n, const char* during)
{
    while (m_inEnd - m_inStart < n)
        fill(n, during);
}

SftpChannel::Reply SftpChannel::receive(const char* during)
{
    for (;;) {
        Reply reply = receiveNext(during);
        const auto ignored = std::find(m_ignored.begin(), m_ignored.end(), reply.id);
        // A version reply carries no id, so its id field must not be compared with the list.
        if (reply.type == fx::kVersion || ignored == m_ignored.end())
            return reply;
        // An id stands for one reply, so it leaves the list as soon as that reply has been
        // dropped.
        m_ignored.erase(ignored);
    }
}

SftpChannel::Reply SftpChannel::receiveNext(const char* during)
{
    try {
        ensure(4, during);
        const uint32_t len = be32(m_in.get() + m_inStart);
        if (len < 1 || len > kMaxPacket)
            protocolError("reply length " + std::to_string(len));
        ensure(4 + static_cast<size_t>(len), during);
        const uint8_t* p = m_in.get() + m_inStart + 4;
        // The whole packet is consumed before its fields are looked at, so a caller that throws
        // over a bad field leaves the next reply at the right place. The body still points into
        // m_in: it must be used or copied before anything else reads from or writes to the
        // channel, since both can move or overwrite the buffer.
        m_inStart += 4 + static_cast<size_t>(len);
        Reply reply;
        reply.type = p[0];
        if (reply.type == fx::kVersion) {
            reply.body = PacketReader(p + 1, len - 1);
            return reply;
        }
        // The type byte and the 4-byte id are the least any other reply can have.
        if (len < 5)
            protocolError("a reply without id");
        reply.id = be32(p + 1);
        reply.body = PacketReader(p + 5, len - 5);
        return reply;
    } catch (const ApiError&) {
        // After a failure here the start of the next packet is not known, so no later reply could
        // be trusted to match its request.
        m_broken = true;
        throw;
    }
}

namespace {
constexpr uint32_t kStatusNoSpace = 14, kStatusQuotaExceeded = 15;
} // namespace

void SftpChannel::throwStatus(PacketReader& body, const std::string& what)
{
    const uint32_t status = body.u32();
    std::string message;
    // The text is optional: it is read only if at least its length field is there, and the cases
    // below supply words of their own when it is missing or empty.
    if (body.remaining() >= 4)
        message = text::sanitizeUtf8(body.string());
    const char* errorCode = code::kRemoteError;
    if (status == fx::kStatusNoSuchFile) {
        errorCode = code::kNotFound;
        if (message.empty())
            message = "No such file";
    } else if (status == fx::kStatusPermissionDenied) {
        errorCode = code::kPermissionDenied;
        if (message.empty())
            message = "Permission denied";
    } else if (status == kStatusNoSpace || status == kStatusQuotaExceeded) {
        // Later protocol versions name a full disk; version 3 servers may send
        // these codes too.
        errorCode = code::kDiskFull;
        if (message.empty())
            message = status == kStatusNoSpace ? "No space left on the server" : "Quota exceeded";
    } else if (message.empty()) {
        static const char* names[] = {
            "OK",          "End of file",   "No such file",    "Permission denied",      "Failure",
            "Bad message", "No connection", "Connection lost", "Operation not supported"};
        // The table covers 0 to 8: without a text from the server, 4 gives "Failure" and 20 gives
        // "status 20".
        message = status < 9 ? names[status] : "status " + std::to_string(status);
    }
    throw ApiError(errorCode, what + ": " + message);
}

SftpChannel::Reply SftpChannel::request(Packet& packet, const std::string& what)
{
    const uint32_t id = send(packet);
    Reply reply = receive();
    // Works only with no other reply outstanding: callers of the send... methods must have
    // collected theirs first, or one of those arrives here and breaks the channel.
    if (reply.id != id) {
        m_broken = true;
        protocolError("a reply for another request during " + what);
    }
    return reply;
}

void SftpChannel::expectStatusOk(Packet& packet, const std::string& what)
{
    Reply reply = request(packet, what);
    if (reply.type != fx::kStatus)
        protocolError("unexpected reply to " + what);
    // Reading moves a reader on, so the code is checked on a copy; throwStatus() then reads the
    // untouched body from its start.
    PacketReader peek = reply.body;
    if (peek.u32() == fx::kStatusOk)
        return;
    throwStatus(reply.body, what);
}

std::string SftpChannel::expectHandle(Packet& packet, const std::string& what)
{
    Reply reply = request(packet, what);
    // Even a status of OK ends in an exception here, because it brings no handle.
    if (reply.type == fx::kStatus)
        throwStatus(reply.body, what);
    if (reply.type != fx::kHandle)
        protocolError("unexpected reply to " + what);
    return std::string(reply.body.string());
}

void SftpChannel::negotiate()
{
    Packet init(fx::kInit, false);
    init.u32(kSftpVersion);
    send(init);
    Reply reply = receive();
    if (reply.type != fx::kVersion)
        protocolError("the server did not start SFTP");
    const uint32_t version = reply.body.u32();
    // Version 3 is what INIT asked for; an older server is refused.
    if (version < kSftpVersion)
        protocolError("server version " + std::to_string(version));
    // The rest of the reply is pairs of name and data. If a name comes twice, the later data
    // replaces the earlier.
    while (reply.body.remaining() > 0) {
        std::string name(reply.body.string());
        std::string data(reply.body.string());
        m_extensions[name] = data;
    }
}

void SftpChannel::queryLimits()
{
    if (m_extensions.count("limits@openssh.com") == 0)
        return;
    Packet packet(fx::kExtended);
    packet.string("limits@openssh.com");
    Reply reply = request(packet, "limits");
    // A server that answers with a status instead is not an error: the limits keep the values they
    // had.
    if (reply.type != fx::kExtendedReply)
        return;
    // The fields come in a fixed order, so this one is read just to get past it. A limit of 0
    // below leaves the current value, and a larger one is cut to 261120 bytes.
    reply.body.u64(); // packet length
    const uint64_t maxRead = reply.body.u64();
    const uint64_t maxWrite = reply.body.u64();
    // OpenSSH drops the connection on a write of 262120 bytes or more.
    if (maxRead > 0)
        m_maxRead = static_cast<uint32_t>(std::min<uint64_t>(maxRead, kMaxTransferChunk));
    if (maxWrite > 0)
        m_maxWrite = static_cast<uint32_t>(std::min<uint64_t>(maxWrite, kMaxTransferChunk));
}

std::string SftpChannel::realpath(const std::string& path)
{
    Packet packet(fx::kRealpath);
    packet.string(path);
    Reply reply = request(packet, "Resolve " + path);
    if (reply.type == fx::kStatus)
        throwStatus(reply.body, "Resolve " + path);
    // The count is read only if the type fits, and reading it places the body at the first name,
    // which is returned below.
    if (reply.type != fx::kName || reply.body.u32() < 1)
        protocolError("unexpected reply to realpath");
    // The server's bytes: the path is used again, and mapped for the app later.
    return std::string(reply.body.string());
}

std::optional<Attributes> SftpChannel::stat(const std::string& path, bool followLinks)
{
    Packet packet(followLinks ? fx::kStat : fx::kLstat);
    packet.string(path);
    Reply reply = request(packet, "Read attributes of " + path);
    if (reply.type == fx::kStatus) {
        PacketReader peek = reply.body;
        // Only a missing file becomes an empty result; a refused permission, for example, still
        // throws, so callers can tell "not there" from "not known".
        if (peek.u32() == fx::kStatusNoSuchFile)
            return std::nullopt;
        throwStatus(reply.body, "Read attributes of " + path);
    }
    if (reply.type != fx::kAttrs)
        protocolError("unexpected reply to stat");
    return reply.body.attributes();
}

Attributes SftpChannel::fstat(const std::string& handle, const std::string& path)
{
    Packet packet(fx::kFstat);
    packet.string(handle);
    Reply reply = request(packet, "Read attributes of " + path);
    if (reply.type == fx::kStatus)
        throwStatus(reply.body, "Read attributes of " + path);
    if (reply.type != fx::kAttrs)
        protocolError("unexpected reply to fstat");
    return reply.body.attributes();
}

std::string SftpChannel::open(const std::string& path, uint32_t flags, std::optional<uint32_t> permissions)
{
    Packet packet(fx::kOpen);
    packet.string(path).u32(flags);
    if (permissions) {
        packet.u32(fx::kAttrPermissions).u32(*permissions);
    } else {
        // Empty attribute flags: the server chooses the permissions of a file it creates.
        packet.u32(0);
    }
    return expectHandle(packet, "Open " + path);
}

void SftpChannel::close(const std::string& handle)
{
    Packet packet(fx::kClose);
    packet.string(handle);
    expectStatusOk(packet, "Close");
}

void SftpChannel::closeAfterFailure(const std::string& handle)
{
    // Meant for use while another error is being handled: a broken channel is left alone, and a
    // failure of the close is swallowed so that it cannot replace the first error.
    if (!isUsable())
        return;
    try {
        close(handle);
    } catch (...) {
    }
}

std::string SftpChannel::openDirectory(const std::string& path)
{
    Packet packet(fx::kOpendir);
    packet.string(path);
    return expectHandle(packet, "Open directory " + path);
}

void SftpChannel::readNames(PacketReader& body, std::vector<NameEntry>& out)
{
    const uint32_t count = body.u32();
    // Each entry takes at least 12 bytes; a larger count is a lie.
    if (count > body.remaining() / 12)
        protocolError("readdir count " + std::to_string(count));
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are added behind those already in out, so one vector can collect several
        // replies. A malformed entry throws and leaves the earlier ones in place.
        NameEntry& entry = out.emplace_back();
        entry.name = body.string();
        body.string(); // long name
        entry.attrs = body.attributes();
    }
}

void SftpChannel::makeDirectory(const std::string& path)
{
    Packet packet(fx::kMkdir);
    packet.string(path).u32(0);
    expectStatusOk(packet, "Create directory " + path);
}

void SftpChannel::removeDirectory(const std::string& path)
{
    Packet packet(fx::kRmdir);
    packet.string(path);
    expectStatusOk(packet, "Remove directory " + path);
}

void SftpChannel::remove(const std::string& path)
{
    Packet packet(fx::kRemove);
    packet.string(path);
    expectStatusOk(packet, "Remove " + path);
}

void SftpChannel::rename(const std::string& from, const std::string& to)
{
    Packet packet(fx::kRename);
    packet.string(from).string(to);
    expectStatusOk(packet, "Rename " + from + " to " + to);
}

void SftpChannel::truncate(const std::string& handle, uint64_t size)
{
    Packet packet(fx::kFsetstat);
    packet.string(handle).u32(fx::kAttrSize).u64(size);
    expectStatusOk(packet, "Truncate");
}

void SftpChannel::setPermissions(const std::string& handle, uint32_t permissions)
{
    Packet packet(fx::kFsetstat);
    packet.string(handle).u32(fx::kAttrPermissions).u32(permissions);
    expectStatusOk(packet, "Set permissions");
}

void SftpChannel::posixRename(const std::string& from, const std::string& to)
{
    // Unlike the plain rename of version 3, this OpenSSH extension replaces an existing target.
    // Support is not checked here, so a server without it answers with an error status, which is
    // thrown.
    Packet packet(fx::kExtended);
    packet.string("posix-rename@openssh.com").string(from).string(to);
    expectStatusOk(packet, "Rename " + from + " to " + to);
}

void SftpChannel::fsync(const std::string& handle)
{
    Packet packet(fx::kExtended);
    packet.string("fsync@openssh.com").string(handle);
    expectStatusOk(packet, "Sync");
}

uint32_t SftpChannel::sendRead(const std::string& handle, uint64_t offset, uint32_t len)
{
    Packet packet(fx::kRead);
    packet.string(handle).u64(offset).u32(len);
    // Returns without waiting. The caller keeps the id to find the reply, as replies to several
    // reads may come in another order.
    return send(packet);
}

uint32_t SftpChannel::sendReadDirectory(const std::string& handle)
{
    Packet packet(fx::kReaddir);
    packet.string(handle);
    return send(packet);
}

uint32_t SftpChannel::sendClose(const std::string& handle)
{
    Packet packet(fx::kClose);
    packet.string(handle);
    // The server's status for this close is still owed and must be received or skipped before
    // request() is used again.
    return send(packet);
}

uint32_t SftpChannel::sendWrite(const std::string& handle, uint64_t offset, const uint8_t* data, uint32_t len)
{
    Packet packet(fx::kWrite);
    packet.string(handle).u64(offset).u32(len);
    const uint32_t id = m_nextId++;
    // The length announces the data before it is sent, so the second write must follow directly,
    // with no other packet in between.
    packet.finish(id, len);
    // Header and data go out separately: the data is never copied.
    writeAll(packet.bytes().data(), packet.bytes().size());
    writeAll(data, len);
    return id;
}

} // namespace pelarim::sftp
