#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorvanth::account::test {

RawSocket::RawSocket(int port, const std::string& localAddress)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    const timeval timeout{60, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The port stays 0, so the kernel picks a free one and only the source address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        // Saved before close(), which may overwrite errno.
        m_error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
}

RawSocket::~RawSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawSocket::waitUntilClosedByService()
{
    char byte = 0;
    const ssize_t n = ::recv(m_fd, &byte, 1, 0);
    // A timed-out wait fails with EAGAIN and so gives false.
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

RawTlsClient::RawTlsClient(int port, const std::filesystem::path& caFile, const std::string& localAddress)
    : m_socket(port, localAddress)
{
    m_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(m_ctx, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
}

RawTlsClient::~RawTlsClient()
{
    // Both calls accept null, so a client that never shook hands is fine. SSL_set_fd leaves the
    // descriptor to m_socket, which closes it after this body.
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
}

bool RawTlsClient::handshake()
{
    if (!m_socket.connected())
        return false;
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_socket.fd());
    SSL_set_tlsext_host_name(m_ssl, m_serverName.c_str());
    const bool done = SSL_connect(m_ssl) == 1;
    ERR_clear_error();
    return done;
}

bool RawTlsClient::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        // SSL_write takes an int length, hence the 1 MiB cap: 2.5 MiB go out in three calls.
        const int n =
            SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string RawTlsClient::readToEnd(std::size_t limit)
{
    std::string answer;
    char buffer[16 * 1024];
    while (answer.size() < limit) {
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ERR_clear_error();
    return answer;
}

std::vector<std::string> statusLines(const std::string& answers)
{
    std::vector<std::string> lines;
    for (std::size_t at = answers.find("HTTP/1.1 "); at != std::string::npos;
         at = answers.find("HTTP/1.1 ", at + 1))
        lines.push_back(answers.substr(at, answers.find("\r\n", at) - at));
    return lines;
}

long peakResidentKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // For "VmHWM:   5120 kB" stol skips the blanks and stops at the unit, giving 5120.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace quorvanth::account::test
