#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace quorvanth::account::test {

// A TCP connection to the service from a chosen loopback address: every
// address of 127.0.0.0/8 reaches it, and each is a peer of its own. Reads
// block until data or the connection's end; a 60 s receive timeout only
// keeps a broken test from hanging.
class RawSocket
{
public:
    RawSocket(int port, const std::string& localAddress = "127.0.0.1");
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // Why connecting failed (an errno value).
    int error() const { return m_error; }
    // Waits until the service ends the connection (close or reset); false
    // when data came instead or the wait timed out.
    bool waitUntilClosedByService();

private:
    int m_fd = -1;
    int m_error = 0;
};

// A verifying TLS client over a RawSocket that writes exactly what it is given.
class RawTlsClient
{
public:
    RawTlsClient(int port, const std::filesystem::path& caFile,
                 const std::string& localAddress = "127.0.0.1");
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient&) = delete;
    RawTlsClient& operator=(const RawTlsClient&) = delete;

    // To narrow the versions or ciphers offered, before handshake().
    SSL_CTX* context() { return m_ctx; }
    // The name asked for in the handshake (SNI), "localhost" unless set before handshake().
    void setServerName(const std::string& name) { m_serverName = name; }
    // False when the service refused the connection.
    bool handshake();
    // False once the service has closed or reset the connection.
    bool write(std::string_view bytes);
    // Everything the service sends until it ends the connection, at most `limit` bytes.
    std::string readToEnd(std::size_t limit = 4 * 1024 * 1024);

private:
    RawSocket m_socket;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_serverName = "localhost";
};

// The status lines ("HTTP/1.1 415 ...") in a stream of answers, in order.
std::vector<std::string> statusLines(const std::string& answers);

// The peak resident memory of a process (VmHWM), in KiB.
long peakResidentKiB(int pid);

} // namespace quorvanth::account::test
