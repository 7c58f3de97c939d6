// Connections that hold the service without finishing a request: idle
// sockets, slow TLS clients, more connections than it serves. Each loopback
// address (127.0.0.x) is a peer of its own. Waits are on the service's state
// or on sockets closing, never on time.
#include "support/raw_client.h"
#include "support/service_fixture.h"
#include "support/service_process.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvanth::account::test {
namespace {

const std::string kProgram = ACCOUNT_SERVICE_EXE;
const std::string kSlowHead = "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

template <typename Predicate> bool waitFor(Predicate predicate)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

Json records(int count)
{
    Json servers = Json::array();
    for (int i = 0; i < count; ++i)
        servers.push_back(Json{{"uuid", "server-" + std::to_string(i)}, {"name", "s"}, {"payload", "x"}});
    return servers;
}

TEST(IdleAndSlowClients, DoNotStallARealClient)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dataDir;
    ServiceProcess service(kProgram, {"serve", "--quiet", "--data-dir", (dataDir.path() / "d").string()});

    std::vector<std::unique_ptr<RawTlsClient>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawTlsClient>(service.port, service.caFile, "127.0.0.3"));
        ASSERT_TRUE(slow.back()->handshake());
        ASSERT_TRUE(slow.back()->write(kSlowHead));
    }
    std::vector<std::unique_ptr<RawSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        idle.push_back(std::make_unique<RawSocket>(service.port, "127.0.0.2"));
        ASSERT_TRUE(idle.back()->connected()) << i << " " << std::strerror(idle.back()->error());
    }

    const auto started = std::chrono::steady_clock::now();
    httplib::SSLClient client("127.0.0.1", service.port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);
    client.set_read_timeout(30);
    const Json registration = {{"email", "ada@example.com"},
                               {"auth_hash", authHashFor("pw")},
                               {"encrypted_symmetric_key", "k"},
                               {"key_salt", "s"}};
    const auto registered = client.Post("/api/auth/register-e2ee", registration.dump(), "application/json");
    ASSERT_TRUE(registered);
    ASSERT_EQ(registered->status, 201);
    const httplib::Headers auth = {
        {"Authorization",
         "Bearer " + Json::parse(registered->body).at("data").at("access_token").get<std::string>()}};
    const auto pushed =
        client.Post("/api/sync/servers", auth, Json{{"servers", records(100)}}.dump(), "application/json");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 200);
    const auto fetched = client.Get("/api/sync/servers", auth);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(Json::parse(fetched->body).at("data").size(), 100u);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

class ConnectionGateTest : public ServiceFixture
{
};

TEST_F(ConnectionGateTest, AHeadNotFinishedInTimeEndsTheConnection)
{
    config.connections.headDeadline = std::chrono::milliseconds(300);
    start();
    const int port = server->port();
    const auto ca = server->tls().caFile;

    RawSocket silent(port);
    EXPECT_TRUE(silent.waitUntilClosedByService()) << "a connection that never starts its handshake";

    RawTlsClient slow(port, ca);
    ASSERT_TRUE(slow.handshake());
    ASSERT_TRUE(slow.write(kSlowHead));
    EXPECT_EQ(slow.readToEnd(), "") << "a head that never ends";

    // A request sent whole is answered; the connection then waits for the
    // next head only as long.
    RawTlsClient idleAfter(port, ca);
    ASSERT_TRUE(idleAfter.handshake());
    ASSERT_TRUE(idleAfter.write("GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(statusLines(idleAfter.readToEnd()), std::vector<std::string>{"HTTP/1.1 401 Unauthorized"});
    EXPECT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
}

TEST_F(ConnectionGateTest, ConnectionsPastTheCapsAreRefusedAndTheirRoomIsGivenBack)
{
    config.connections.maxConnections = 4;
    config.connections.maxPerPeer = 2;
    start();
    const int port = server->port();

    std::vector<std::unique_ptr<RawSocket>> held;
    for (const char* peer : {"127.0.0.2", "127.0.0.2"})
        held.push_back(std::make_unique<RawSocket>(port, peer));
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 2; }));
    RawSocket thirdFromOnePeer(port, "127.0.0.2");
    EXPECT_TRUE(thirdFromOnePeer.waitUntilClosedByService());
    EXPECT_EQ(server->refusedConnections(), 1u);

    for (const char* peer : {"127.0.0.3", "127.0.0.3"})
        held.push_back(std::make_unique<RawSocket>(port, peer));
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 4; }));
    RawSocket pastTheTotal(port, "127.0.0.4");
    EXPECT_TRUE(pastTheTotal.waitUntilClosedByService());
    EXPECT_EQ(server->refusedConnections(), 2u);

    held.clear();
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
    EXPECT_EQ(get("/api/auth/me").status, 401);
}

} // namespace
} // namespace quorvanth::account::test
