#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct crypto_ex_data_st CRYPTO_EX_DATA;

namespace httplib {
struct Request;
}

namespace quorvanth::account {

struct ConnectionLimits
{
    // Connections served at once, in all and from one address. Each one holds
    // a worker while it is open, so more are closed at once rather than left
    // to queue behind the ones that hold the workers.
    std::size_t maxConnections = 256;
    std::size_t maxPerPeer = 64;
    // From the start of the TLS handshake to the end of the request head, and
    // again from each answer to the next request's head on the same connection.
    std::chrono::milliseconds headDeadline{10000};
    // A request line with its headers.
    std::size_t maxHeadBytes = 64 * 1024;
    // A body, once its head is in, must arrive at least this fast: it gets
    // the head's time or its size at this rate, whichever is longer, and
    // never more than maxBodyTime. An answer gets the same time to be read.
    std::size_t minBytesPerSecond = 1024;
    std::chrono::milliseconds maxBodyTime{60000};
    std::chrono::milliseconds maxAnswerTime{60000};
    // Request bodies held in memory at once, over all connections: a body
    // that would pass it is refused before any of it is read.
    std::size_t bodyMemoryBudget = 16 * 1024 * 1024;
};

// Admits TLS connections and bounds what each may cost before its request is
// routed: the HTTP library gives every connection its own worker and waits on
// a slow client with no deadline of its own, and reads request lines and
// headers with no bound. Hooked into OpenSSL (the handshake start, each record
// read, the connection's end), so it sees every connection from its first
// byte without changes to the library.
class ConnectionGate
{
public:
    explicit ConnectionGate(ConnectionLimits limits);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    void install(SSL_CTX& ctx);

    // The request head is in, and a body of `bodyBytes` may follow. False
    // when that body does not fit the memory budget now: nothing is reserved.
    static bool headReceived(const httplib::Request& request, std::uint64_t bodyBytes);
    // The body is in: the handler may take its time.
    static void bodyReceived(const httplib::Request& request);
    // The answer of `bytes` is about to be written: the client has as long
    // to read it as a body of that size would have to arrive.
    static void answering(const httplib::Request& request, std::size_t bytes);
    // The answer is written. With `close`, nothing more is read from the
    // connection, so bytes a refused request left unread are never taken for
    // a request of their own.
    static void answered(const httplib::Request& request, bool close);

    std::size_t openConnections() const;
    std::size_t refusedConnections() const;
    // Bytes of request bodies reserved now.
    std::size_t bodyBytesInFlight() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Connection;

    static void onInfo(const SSL* ssl, int where, int ret);
    static void onRecord(int writing, int version, int contentType, const void* buffer, std::size_t length,
                         SSL* ssl, void* arg);
    static void onFree(void* parent, void* pointer, CRYPTO_EX_DATA* exData, int index, long argl, void* argp);
    static int connectionIndex();
    static Connection* connectionOf(const httplib::Request& request);

    void admit(SSL* ssl);
    void release(Connection* connection);
    void setDeadline(Connection& connection, TimePoint deadline);
    std::chrono::milliseconds transferTime(std::uint64_t bytes, std::chrono::milliseconds ceiling) const;
    bool reserveBody(Connection& connection, std::uint64_t bytes);
    void releaseBody(Connection& connection);
    void watch();

    ConnectionLimits m_limits;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::unordered_set<Connection*> m_open;
    std::unordered_map<std::string, std::size_t> m_perPeer;
    std::size_t m_refused = 0;
    std::size_t m_bodyBytes = 0;
    TimePoint m_nextCheck = TimePoint::max();
    bool m_stopping = false;
    std::thread m_watchdog;
};

} // namespace quorvanth::account
