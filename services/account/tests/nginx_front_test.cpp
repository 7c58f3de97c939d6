// The shipped nginx site in front of the service: slow clients from many
// addresses, more than the service itself would admit, are held by nginx,
// and a real client through it is served at once.
#include "support/nginx_site.h"
#include "support/raw_client.h"
#include "support/service_fixture.h"
#include "support/service_process.h"

#include <openssl/ssl.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvanth::account::test {
namespace {

const std::filesystem::path kSite =
    std::filesystem::path(ACCOUNT_DEPLOY_DIR) / "quorvanth-account.nginx.conf";
const char* const kNginx = "/usr/sbin/nginx";

std::string readLog(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(NginxFront, SlowClientsFromManyAddressesDoNotStallAFastOne)
{
    if (!std::filesystem::exists(kNginx))
        GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    // As the site's own notes say to run it: nginx is one peer to the service.
    ServiceProcess service(ACCOUNT_SERVICE_EXE,
                           {"serve", "--quiet", "--data-dir", (dir.path() / "data").string(),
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
    ServiceProcess service(ACCOUNT_SERVICE_EXE,
                           {"serve", "--quiet", "--data-dir", (dir.path() / "data").string(),
                            "--max-connections-per-peer", "256", "--trusted-proxy", "127.0.0.1"});
    int port = 0;
    const std::unique_ptr<NginxProcess> nginx = startSite(service, dir.path() / "nginx", port);
    ASSERT_TRUE(nginx) << readLog(dir.path() / "nginx" / "stderr.log")
                       << readLog(dir.path() / "nginx" / "error.log");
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
        {"a body over 1 MiB",
         [&] { return client.Post("/api/auth/login-e2ee", hugeBody, "application/json"); }, 413,
         "The request body is too large"},
        {"the service's own refusal", [&] { return client.Get("/api/auth/me"); }, 401,
         "Invalid or expired access token"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const httplib::Result result = r.send();
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, r.status);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json")
            << result->status << result->body;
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
