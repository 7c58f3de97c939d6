#include "connection_gate.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#include <malloc.h>

namespace quorvanth::account {
namespace {

// A ClientHello and the rest of the client's handshake fit in this, beside the head.
constexpr std::int64_t kHandshakeBytes = 16 * 1024;

int gateIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

std::string peerAddress(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    return text;
}

// Reset rather than a polite close, which would leave a sender waiting on a
// window that never opens again.
void resetSocket(int fd)
{
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(fd, SHUT_RDWR);
}

// Clients that leave Nagle's algorithm on (Qt's HTTP stack does) hold back
// the rest of a request written in several pieces until the first piece is
// acknowledged, and a delayed acknowledgement makes that 40 ms per request
// body. Acknowledging each record as it arrives lets the rest come at once.
// Linux leaves quick-ACK mode again when we answer, so it is asked for anew
// per record.
void acknowledgeAtOnce(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Past this, a request's body or answer leaves enough freed memory in the
// allocator's per-thread pools to be worth handing back to the system.
constexpr std::uint64_t kLargeExchangeBytes = 256 * 1024;
// Room the kernel gets for a large answer (it doubles it for its own books):
// enough to keep a long link busy, far less than its own growth would give.
constexpr int kLargeAnswerSendBuffer = 256 * 1024;

// Freed memory stays with the allocator (one pool per worker thread), so a
// burst of large bodies or answers would keep the process at its peak. One
// thread trims at a time; the others go on.
void giveMemoryBack()
{
    static std::atomic<bool> trimming{false};
    if (!trimming.exchange(true)) {
        ::malloc_trim(0);
        trimming = false;
    }
}

} // namespace

struct ConnectionGate::Connection
{
    ConnectionGate* gate = nullptr;
    int fd = -1;
    std::string peer;
    // TLS bytes the client may still send before its request is routed (its
    // head) or before the next one is (its body and the next head). Only the
    // connection's own worker touches it.
    std::int64_t budget = 0;
    // A large body or answer passed through: its memory is given back when
    // the exchange ends.
    bool large = false;
    // Guarded by the gate's mutex.
    TimePoint deadline = TimePoint::max();
    std::size_t bodyReserved = 0;
    bool expired = false;
};

int ConnectionGate::connectionIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, onFree);
    return index;
}

ConnectionGate::ConnectionGate(ConnectionLimits limits) : m_limits(limits)
{
    m_watchdog = std::thread([this] { watch(); });
}

ConnectionGate::~ConnectionGate()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watchdog.join();
}

void ConnectionGate::install(SSL_CTX& ctx)
{
    connectionIndex();
    SSL_CTX_set_ex_data(&ctx, gateIndex(), this);
    SSL_CTX_set_info_callback(&ctx, onInfo);
    SSL_CTX_set_msg_callback(&ctx, onRecord);
}

void ConnectionGate::onInfo(const SSL* ssl, int where, int)
{
    if (!(where & SSL_CB_HANDSHAKE_START) || SSL_get_ex_data(ssl, connectionIndex()))
        return;
    auto* gate = static_cast<ConnectionGate*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), gateIndex()));
    if (gate)
        gate->admit(const_cast<SSL*>(ssl));
}

void ConnectionGate::admit(SSL* ssl)
{
    const int fd = SSL_get_fd(ssl);
    auto connection = std::make_unique<Connection>();
    connection->gate = this;
    connection->fd = fd;
    connection->peer = peerAddress(fd);
    connection->budget = kHandshakeBytes + static_cast<std::int64_t>(m_limits.maxHeadBytes);
    {
        std::lock_guard lock(m_mutex);
        std::size_t& fromPeer = m_perPeer[connection->peer];
        if (m_open.size() >= m_limits.maxConnections || fromPeer >= m_limits.maxPerPeer) {
            if (fromPeer == 0)
                m_perPeer.erase(connection->peer);
            ++m_refused;
            resetSocket(fd);
            return;
        }
        ++fromPeer;
        m_open.insert(connection.get());
    }
    Connection* admitted = connection.release();
    SSL_set_ex_data(ssl, connectionIndex(), admitted);
    setDeadline(*admitted, std::chrono::steady_clock::now() + m_limits.headDeadline);
}

void ConnectionGate::onFree(void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*)
{
    if (auto* connection = static_cast<Connection*>(pointer))
        connection->gate->release(connection);
}

void ConnectionGate::release(Connection* connection)
{
    if (connection->large)
        giveMemoryBack();
    {
        std::lock_guard lock(m_mutex);
        m_bodyBytes -= connection->bodyReserved;
        m_open.erase(connection);
        const auto peer = m_perPeer.find(connection->peer);
        if (peer != m_perPeer.end() && --peer->second == 0)
            m_perPeer.erase(peer);
    }
    delete connection;
}

void ConnectionGate::onRecord(int writing, int, int contentType, const void* buffer, std::size_t length,
                              SSL* ssl, void*)
{
    if (writing || contentType != SSL3_RT_HEADER || length < 5)
        return;
    auto* connection = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()));
    if (!connection)
        return;
    acknowledgeAtOnce(connection->fd);
    const auto* header = static_cast<const unsigned char*>(buffer);
    connection->budget -= 5 + ((std::int64_t{header[3]} << 8) | header[4]);
    if (connection->budget < 0)
        resetSocket(connection->fd);
}

ConnectionGate::Connection* ConnectionGate::connectionOf(const httplib::Request& request)
{
    return request.ssl ? static_cast<Connection*>(SSL_get_ex_data(request.ssl, connectionIndex())) : nullptr;
}

bool ConnectionGate::headReceived(const httplib::Request& request, std::uint64_t bodyBytes)
{
    Connection* connection = connectionOf(request);
    if (!connection)
        return true;
    ConnectionGate& gate = *connection->gate;
    if (!gate.reserveBody(*connection, bodyBytes))
        return false;
    connection->large = connection->large || bodyBytes >= kLargeExchangeBytes;
    const auto body = static_cast<std::int64_t>(bodyBytes);
    // A body sent in small records pays a record header and tag on each.
    connection->budget = body + body / 2 + static_cast<std::int64_t>(gate.m_limits.maxHeadBytes);
    gate.setDeadline(*connection, std::chrono::steady_clock::now() +
                                      gate.transferTime(bodyBytes, gate.m_limits.maxBodyTime));
    return true;
}

void ConnectionGate::bodyReceived(const httplib::Request& request)
{
    if (Connection* connection = connectionOf(request))
        connection->gate->setDeadline(*connection, TimePoint::max());
}

void ConnectionGate::answering(const httplib::Request& request, std::size_t bytes)
{
    Connection* connection = connectionOf(request);
    if (!connection)
        return;
    ConnectionGate& gate = *connection->gate;
    if (bytes >= kLargeExchangeBytes) {
        // The kernel would grow the socket's buffer to megabytes for a large
        // answer, memory an unread answer holds as surely as its own pages.
        const int sendBuffer = kLargeAnswerSendBuffer;
        ::setsockopt(connection->fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    connection->large = connection->large || bytes >= kLargeExchangeBytes;
    // The library writes an answer with a timeout per write only: a client
    // that reads a byte now and then would hold the answer, and its memory, for ever.
    gate.setDeadline(*connection, std::chrono::steady_clock::now() +
                                      gate.transferTime(bytes, gate.m_limits.maxAnswerTime));
}

void ConnectionGate::answered(const httplib::Request& request, bool close)
{
    Connection* connection = connectionOf(request);
    if (!connection)
        return;
    connection->gate->releaseBody(*connection);
    if (connection->large) {
        connection->large = false;
        giveMemoryBack();
    }
    if (close) {
        // Reads end here; the answer already written still reaches the client.
        SSL_set_shutdown(const_cast<SSL*>(request.ssl), SSL_RECEIVED_SHUTDOWN);
        ::shutdown(connection->fd, SHUT_WR);
        return;
    }
    connection->budget = static_cast<std::int64_t>(connection->gate->m_limits.maxHeadBytes);
    connection->gate->setDeadline(*connection,
                                  std::chrono::steady_clock::now() + connection->gate->m_limits.headDeadline);
}

std::chrono::milliseconds ConnectionGate::transferTime(std::uint64_t bytes,
                                                       std::chrono::milliseconds ceiling) const
{
    const std::uint64_t rate = std::max<std::size_t>(1, m_limits.minBytesPerSecond);
    const auto atRate = std::chrono::milliseconds(
        static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 40) * 1000 / rate));
    return std::min(ceiling, std::max(m_limits.headDeadline, atRate));
}

bool ConnectionGate::reserveBody(Connection& connection, std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_bodyBytes -= connection.bodyReserved;
    connection.bodyReserved = 0;
    if (bytes > m_limits.bodyMemoryBudget - m_bodyBytes)
        return false;
    connection.bodyReserved = static_cast<std::size_t>(bytes);
    m_bodyBytes += connection.bodyReserved;
    return true;
}

void ConnectionGate::releaseBody(Connection& connection)
{
    std::lock_guard lock(m_mutex);
    m_bodyBytes -= connection.bodyReserved;
    connection.bodyReserved = 0;
}

void ConnectionGate::setDeadline(Connection& connection, TimePoint deadline)
{
    bool sooner = false;
    {
        std::lock_guard lock(m_mutex);
        connection.deadline = deadline;
        sooner = deadline < m_nextCheck;
    }
    if (sooner)
        m_wake.notify_one();
}

void ConnectionGate::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        const TimePoint now = std::chrono::steady_clock::now();
        m_nextCheck = TimePoint::max();
        for (Connection* connection : m_open) {
            if (connection->expired)
                continue;
            if (connection->deadline <= now) {
                // The worker blocked on this socket wakes to its end and lets go.
                connection->expired = true;
                ::shutdown(connection->fd, SHUT_RDWR);
            } else {
                m_nextCheck = std::min(m_nextCheck, connection->deadline);
            }
        }
        if (m_nextCheck == TimePoint::max())
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, m_nextCheck);
    }
}

std::size_t ConnectionGate::openConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_open.size();
}

std::size_t ConnectionGate::refusedConnections() const
{
    std::lock_guard lock(m_mutex);
    return m_refused;
}

std::size_t ConnectionGate::bodyBytesInFlight() const
{
    std::lock_guard lock(m_mutex);
    return m_bodyBytes;
}

} // namespace quorvanth::account
