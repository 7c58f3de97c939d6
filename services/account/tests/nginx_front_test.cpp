// The shipped nginx site in front of the service: slow clients from many
// addresses, more than the service itself would admit, are held by nginx,
// and a real client through it is served at once.
#include "support/raw_client.h"
#include "support/service_fixture.h"
#include "support/service_process.h"

#include <openssl/ssl.h>

#include <csignal>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvanth::account::test {
namespace {

const std::string kProgram = ACCOUNT_SERVICE_EXE;
const std::filesystem::path kSite =
    std::filesystem::path(ACCOUNT_DEPLOY_DIR) / "quorvanth-account.nginx.conf";
const char* const kNginx = "/usr/sbin/nginx";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// nginx in the foreground, one process, all its files in `dir`; dies with the test.
class NginxProcess
{
public:
    NginxProcess(const std::filesystem::path& dir, const std::string& site)
    {
        std::ofstream(dir / "site.conf") << site;
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\nuser root;\nworker_processes 1;\n"
            << "error_log " << (dir / "error.log").string() << " warn;\npid " << (dir / "nginx.pid").string()
            << ";\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << (dir / "body").string() << ";\n"
            << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
            << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
            << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
            << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
            << "  include " << (dir / "site.conf").string() << ";\n}\n";
        const std::string conf = (dir / "nginx.conf").string();
        const std::string prefix = dir.string() + "/";
        const std::string log = (dir / "stderr.log").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~NginxProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

// The shipped site, pointed at `service` and at its certificate, on a free
// loopback port. A free port can be taken by another test's server before
// nginx binds it: the listener is known to be nginx once a handshake with
// this service's own certificate succeeds, else another port is tried.
std::unique_ptr<NginxProcess> startSite(const ServiceProcess& service, const std::filesystem::path& dir, int& port)
{
    const std::filesystem::path tls = service.caFile.parent_path();
    const std::string siteTemplate = readFile(kSite);
    std::filesystem::create_directories(dir);
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = freePort();
        std::string site = siteTemplate;
        const std::string listen = "listen 127.0.0.1:" + std::to_string(port) + " ssl";
        const auto replace = [&site](const std::string& from, const std::string& to) {
            const std::size_t at = site.find(from);
            if (at != std::string::npos)
                site.replace(at, from.size(), to);
            return at != std::string::npos;
        };
        // A site that no longer has one of these must fail the test rather
        // than run with the production value.
        if (!replace("listen 443 ssl default_server;", listen + " default_server;") ||
            !replace("listen [::]:443 ssl default_server;", "") || !replace("listen 443 ssl;", listen + ";") ||
            !replace("listen [::]:443 ssl;", "") ||
            !replace("server 127.0.0.1:8443;", "server 127.0.0.1:" + std::to_string(service.port) + ";") ||
            !replace("/etc/ssl/certs/account.example.org.pem", (tls / "server.pem").string()) ||
            !replace("/etc/ssl/private/account.example.org.key", (tls / "server-key.pem").string()) ||
            !replace("/var/lib/quorvanth-account/tls/ca.pem", service.caFile.string()) ||
            !replace("server_name account.example.org;", "server_name localhost 127.0.0.1;"))
            return nullptr;
        auto started = std::make_unique<NginxProcess>(dir, site);
        bool listening = false;
        while (!listening && started->running())
            listening = RawSocket(port).connected();
        if (listening && started->running() && RawTlsClient(port, service.caFile).handshake())
            return started;
    }
    return nullptr;
}

TEST(NginxFront, SlowClientsFromManyAddressesDoNotStallAFastOne)
{
    if (!std::filesystem::exists(kNginx))
        GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    // As the site's own notes say to run it: nginx is one peer to the service.
    ServiceProcess service(kProgram, {"serve", "--quiet", "--data-dir", (dir.path() / "data").string(),
                                      "--max-connections-per-peer", "256"});
    int port = 0;
    const std::unique_ptr<NginxProcess> nginx = startSite(service, dir.path() / "nginx", port);
    // More slow clients than the service admits in all (256), each address
    // within nginx's own limit: heads that never end, and bodies that trickle.
    std::vector<std::unique_ptr<RawTlsClient>> slow;
    for (int address = 2; address < 12; ++address) {
        const std::string from = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 30; ++i) {
            slow.push_back(std::make_unique<RawTlsClient>(port, service.caFile, from));
            ASSERT_TRUE(slow.back()->handshake()) << from << " #" << i;
            const bool trickle = i % 3 == 0;
            ASSERT_TRUE(slow.back()->write(
                trickle ? "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n{\"e"
                        : "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: a\r\nX-Slow: "));
        }
    }

    const auto started = std::chrono::steady_clock::now();
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);
    const Json registration = {{"email", "ada@example.com"},
                               {"auth_hash", authHashFor("pw")},
                               {"encrypted_symmetric_key", "k"},
                               {"key_salt", "s"}};
    const auto registered = client.Post("/api/auth/register-e2ee", registration.dump(), "application/json");
    ASSERT_TRUE(registered) << httplib::to_string(registered.error());
    ASSERT_EQ(registered->status, 201) << registered->body;
    const httplib::Headers auth = {
        {"Authorization",
         "Bearer " + Json::parse(registered->body).at("data").at("access_token").get<std::string>()}};
    Json servers = Json::array();
    for (int i = 0; i < 100; ++i)
        servers.push_back(Json{{"uuid", "server-" + std::to_string(i)}, {"name", "s"}});
    const auto pushed =
        client.Post("/api/sync/servers", auth, Json{{"servers", servers}}.dump(), "application/json");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 200);
    const auto fetched = client.Get("/api/sync/servers", auth);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(Json::parse(fetched->body).at("data").size(), 100u);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

} // namespace
} // namespace quorvanth::account::test

namespace quorvanth::account::test {
namespace {

// What the site says of itself and how it refuses: no version, HTTPS pinned,
// every refusal of its own in JSON as the app reads it, sign-ups limited per
// client, and handshakes only for its own name with its own TLS settings.
TEST(NginxFront, RefusalsAreJsonWithTheSitesOwnHeadersAndLimits)
{
    if (!std::filesystem::exists(kNginx))
        GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    ServiceProcess service(kProgram, {"serve", "--quiet", "--data-dir", (dir.path() / "data").string(),
                                      "--max-connections-per-peer", "256", "--trusted-proxy", "127.0.0.1"});
    int port = 0;
    const std::unique_ptr<NginxProcess> nginx = startSite(service, dir.path() / "nginx", port);
    ASSERT_TRUE(nginx) << readFile(dir.path() / "nginx" / "stderr.log")
                       << readFile(dir.path() / "nginx" / "error.log");
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);

    struct Refusal
    {
        const char* name;
        std::function<httplib::Result()> send;
        int status;
        std::string error;
    };
    const std::string hugeBody(2 * 1024 * 1024, 'a');
    const std::vector<Refusal> refusals = {
        {"outside the API", [&] { return client.Get("/index.html"); }, 404, "Not found"},
        {"a body over 1 MiB", [&] { return client.Post("/api/auth/login-e2ee", hugeBody, "application/json"); },
         413, "The request body is too large"},
        {"the service's own refusal", [&] { return client.Get("/api/auth/me"); }, 401,
         "Invalid or expired access token"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const httplib::Result result = r.send();
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, r.status);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << result->status << result->body;
        const Json body = Json::parse(result->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << result->body;
        EXPECT_EQ(body.value("success", true), false);
        EXPECT_EQ(body.value("error", ""), r.error);
        EXPECT_EQ(result->get_header_value("Server"), "nginx") << "no version";
        EXPECT_EQ(result->get_header_value("Strict-Transport-Security"), "max-age=31536000");
    }

    // Sign-ups from one client: a few at once, then 429 in JSON.
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) {
        const Json registration = {{"email", "user" + std::to_string(i) + "@example.com"},
                                   {"auth_hash", authHashFor("pw")},
                                   {"encrypted_symmetric_key", "k"},
                                   {"key_salt", "s"}};
        const auto result = client.Post("/api/auth/register-e2ee", registration.dump(), "application/json");
        ASSERT_TRUE(result);
        statuses.push_back(result->status);
        if (result->status == 429) {
            EXPECT_EQ(Json::parse(result->body, nullptr, false).value("error", ""), "Too many requests");
        }
    }
    EXPECT_EQ(statuses.front(), 201);
    EXPECT_EQ(statuses.back(), 429);

    // Only its own name is served, and only with its own TLS settings.
    RawTlsClient otherName(port, service.caFile);
    otherName.setServerName("other.example.org");
    EXPECT_FALSE(otherName.handshake());
    RawTlsClient weakCipher(port, service.caFile);
    SSL_CTX_set_max_proto_version(weakCipher.context(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(weakCipher.context(), "AES128-GCM-SHA256");
    EXPECT_FALSE(weakCipher.handshake());
    RawTlsClient ownName(port, service.caFile);
    EXPECT_TRUE(ownName.handshake());
}

} // namespace
} // namespace quorvanth::account::test
