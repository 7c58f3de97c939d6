/*
 * Puts a real nginx in front of a running service by rewriting the shipped site configuration for
 * a local test. The listen ports, upstream port, certificate paths and server name are swapped in
 * the text, then nginx is started on a port the kernel picked and probed until it answers. The
 * caller gets the process and its port, or a null pointer if the text didn't match or no attempt
 * came up.
 */
#include "support/nginx_site.h"

#include "support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace quorvanth::account::test {

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before returning, so another process may take the port first; startSite retries
// for that reason.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The caller's changes run after the built-in ones, so they must match the already rewritten text.
// On failure, port may still hold the last number tried.
std::unique_ptr<NginxProcess> startSite(const ServiceProcess& service, const std::filesystem::path& dir,
                                        int& port, const SiteChanges& changes)
{
    const std::filesystem::path tls = service.caFile.parent_path();
    std::ifstream in(std::filesystem::path(ACCOUNT_DEPLOY_DIR) / "quorvanth-account.nginx.conf");
    std::stringstream text;
    text << in.rdbuf();
    const std::string siteTemplate = text.str();
    std::filesystem::create_directories(dir);
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        // Each attempt needs a fresh copy, because the replacements use up the texts they search
        // for.
        std::string site = siteTemplate;
        const std::string listen = "listen 127.0.0.1:" + std::to_string(port) + " ssl";
        // Replaces the first match only and reports whether there was one.
        const auto replace = [&site](const std::string& from, const std::string& to) {
            const std::size_t at = site.find(from);
            if (at != std::string::npos)
                site.replace(at, from.size(), to);
            return at != std::string::npos;
        };
        // A site that no longer has one of these must fail the test rather
        // than run with the production value.
        if (!replace("listen 443 ssl default_server;", listen + " default_server;") ||
            !replace("listen [::]:443 ssl default_server;", "") ||
            !replace("listen 443 ssl;", listen + ";") || !replace("listen [::]:443 ssl;", "") ||
            !replace("server 127.0.0.1:8443;", "server 127.0.0.1:" + std::to_string(service.port) + ";") ||
            !replace("/etc/ssl/certs/account.example.org.pem", (tls / "server.pem").string()) ||
            !replace("/etc/ssl/private/account.example.org.key", (tls / "server-key.pem").string()) ||
            !replace("/var/lib/quorvanth-account/tls/ca.pem", service.caFile.string()) ||
            !replace("server_name account.example.org;", "server_name localhost 127.0.0.1;"))
            return nullptr;
        for (const auto& [from, to] : changes) {
            if (!replace(from, to))
                return nullptr;
        }
        auto started = std::make_unique<NginxProcess>(dir, site);
        bool listening = false;
        while (!listening && started->running())
            listening = RawSocket(port).connected();
        // A plain connection could have reached another process that took the port, so nginx must
        // also still be running and complete a TLS handshake.
        if (listening && started->running() && RawTlsClient(port, service.caFile).handshake())
            return started;
    }
    return nullptr;
}

} // namespace quorvanth::account::test
