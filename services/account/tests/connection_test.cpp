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
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <vector>

namespace quorvanth::account::test {
namespace {

// Stops inside a header value, without the blank line that ends a head, so the service has to go
// on waiting for more.
const std::string kSlowHead = "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

// Polls until the predicate holds, and gives false after 30 seconds. The predicate is asked before
// the clock, so a condition that already holds succeeds at once; the limit matters just for a test
// that would otherwise hang.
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

// Each record has a uuid of its own, server-0 to server-99 for a count of 100, so the number
// fetched can be compared with the number pushed.
Json records(int count)
{
    Json servers = Json::array();
    for (int i = 0; i < count; ++i)
        servers.push_back(Json{{"uuid", "server-" + std::to_string(i)}, {"name", "s"}, {"payload", "x"}});
    return servers;
}

TEST(IdleAndSlowClients, DoNotStallARealClient)
{
    // Writing to a socket the service has closed raises SIGPIPE, which by default would kill the
    // test process; ignored, it becomes a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dataDir;
    // Declared after dataDir, so it is destroyed first and the directory outlives the process that
    // writes to it.
    ServiceProcess service(ACCOUNT_SERVICE_EXE,
                           {"serve", "--quiet", "--data-dir", (dataDir.path() / "d").string()});

    // The vectors keep the sockets open until the test ends; a client dropped earlier would stop
    // being a load on the service.
    std::vector<std::unique_ptr<RawTlsClient>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawTlsClient>(service.port, service.caFile, "127.0.0.3"));
        ASSERT_TRUE(slow.back()->handshake());
        ASSERT_TRUE(slow.back()->write(kSlowHead));
    }
    std::vector<std::unique_ptr<RawSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        // Plain TCP, with no TLS handshake begun. With the 64 slow clients this makes 264
        // connections. Just the connect is checked here, not whether the service keeps the socket.
        idle.push_back(std::make_unique<RawSocket>(service.port, "127.0.0.2"));
        ASSERT_TRUE(idle.back()->connected()) << i << " " << std::strerror(idle.back()->error());
    }

    // Started once the load is in place, so the bound below covers the real client alone: its
    // handshake, registration, push and fetch.
    const auto started = std::chrono::steady_clock::now();
    httplib::SSLClient client("127.0.0.1", service.port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);
    // Longer than the two seconds allowed below, so a slow service fails on the measured time and
    // not on a broken read.
    client.set_read_timeout(30);
    const Json registration = {{"email", "ada@example.com"},
                               {"auth_hash", authHashFor("pw")},
                               {"encrypted_symmetric_key", "k"},
                               {"key_salt", "s"}};
    const auto registered = client.Post("/api/auth/register-e2ee", registration.dump(), "application/json");
    // The result is empty when no answer came, and must be checked before it is dereferenced.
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

// Runs the service through the fixture rather than as a process, so tests can set its limits
// before start() and read its connection counters.
class ConnectionGateTest : public ServiceFixture
{
};

TEST_F(ConnectionGateTest, AHeadNotFinishedInTimeEndsTheConnection)
{
    // Short enough to wait for, and set before start(). The three clients below each meet it at
    // another stage: before TLS, inside a head, and between two requests.
    config.connections.headDeadline = std::chrono::milliseconds(300);
    start();
    const int port = server->port();
    const auto ca = server->tls().caFile;

    RawSocket silent(port);
    EXPECT_TRUE(silent.waitUntilClosedByService()) << "a connection that never starts its handshake";

    RawTlsClient slow(port, ca);
    ASSERT_TRUE(slow.handshake());
    ASSERT_TRUE(slow.write(kSlowHead));
    // Empty means the connection was closed without any HTTP answer.
    EXPECT_EQ(slow.readToEnd(), "") << "a head that never ends";

    // A request sent whole is answered; the connection then waits for the
    // next head only as long.
    RawTlsClient idleAfter(port, ca);
    ASSERT_TRUE(idleAfter.handshake());
    // Asks for no close, so under HTTP/1.1 the connection stays open after the answer, and
    // readToEnd returns because the service ends it.
    ASSERT_TRUE(idleAfter.write("GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Exactly one status line: the 401 for the request that was sent, and no second answer when
    // the wait for another head runs out.
    EXPECT_EQ(statusLines(idleAfter.readToEnd()), std::vector<std::string>{"HTTP/1.1 401 Unauthorized"});
    EXPECT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
}

TEST_F(ConnectionGateTest, ConnectionsPastTheCapsAreRefusedAndTheirRoomIsGivenBack)
{
    // With a total of 4 and 2 per peer, two full peers use up the total, so each cap can be met on
    // its own.
    config.connections.maxConnections = 4;
    config.connections.maxPerPeer = 2;
    start();
    const int port = server->port();

    std::vector<std::unique_ptr<RawSocket>> held;
    for (const char* peer : {"127.0.0.2", "127.0.0.2"})
        held.push_back(std::make_unique<RawSocket>(port, peer));
    // Connecting returns before the service has counted the socket. Without this wait the third
    // could be counted ahead of the second, and the wrong one be refused.
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 2; }));
    // The total stands at 2 of 4 here, so the cap per peer is the one that refuses.
    RawSocket thirdFromOnePeer(port, "127.0.0.2");
    EXPECT_TRUE(thirdFromOnePeer.waitUntilClosedByService());
    EXPECT_EQ(server->refusedConnections(), 1u);

    for (const char* peer : {"127.0.0.3", "127.0.0.3"})
        held.push_back(std::make_unique<RawSocket>(port, peer));
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 4; }));
    // This address holds no connection yet, so the cap per peer cannot be the reason; the total of
    // 4 is.
    RawSocket pastTheTotal(port, "127.0.0.4");
    EXPECT_TRUE(pastTheTotal.waitUntilClosedByService());
    EXPECT_EQ(server->refusedConnections(), 2u);

    // Destroys the four held sockets. The request after it needs a free place, and its 401 shows
    // that it was served and merely lacked a token.
    held.clear();
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
    EXPECT_EQ(get("/api/auth/me").status, 401);
}

// Hostile peers of every kind from eight addresses, together within the
// connection cap, while a real client signs up, pushes and fetches.
TEST(ManyPeers, HostilePeersFromManyAddressesLeaveARealClientServed)
{
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dataDir;
    ServiceProcess service(ACCOUNT_SERVICE_EXE,
                           {"serve", "--quiet", "--data-dir", (dataDir.path() / "d").string()});
    // How far each hostile peer gets: no handshake at all, a head that never ends, or a whole head
    // whose body stops short.
    enum class Kind
    {
        idle,
        slowHead,
        slowBody
    };
    const std::vector<std::pair<const char*, Kind>> kinds = {
        {"idle socket", Kind::idle}, {"slow head", Kind::slowHead}, {"slow body", Kind::slowBody}};
    std::vector<std::unique_ptr<RawSocket>> idle;
    std::vector<std::unique_ptr<RawTlsClient>> slow;
    // 8 addresses x 3 kinds x 10 = 240 connections, under the cap of 256.
    for (int host = 2; host <= 9; ++host) {
        const std::string address = "127.0.0." + std::to_string(host);
        for (const auto& [name, kind] : kinds) {
            SCOPED_TRACE(name);
            for (int i = 0; i < 10; ++i) {
                if (kind == Kind::idle) {
                    idle.push_back(std::make_unique<RawSocket>(service.port, address));
                    ASSERT_TRUE(idle.back()->connected());
                    continue;
                }
                slow.push_back(std::make_unique<RawTlsClient>(service.port, service.caFile, address));
                ASSERT_TRUE(slow.back()->handshake());
                // The slow body promises 4000 bytes and sends two, so the service is left waiting
                // for 3998 after it has accepted the head.
                ASSERT_TRUE(slow.back()->write(kind == Kind::slowHead
                                                   ? kSlowHead
                                                   : "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: "
                                                     "127.0.0.1\r\nContent-Length: 4000\r\n\r\n{\""));
            }
        }
    }

    httplib::SSLClient client("127.0.0.1", service.port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);
    const Json registration = {{"email", "ada@example.com"},
                               {"auth_hash", authHashFor("pw")},
                               {"encrypted_symmetric_key", "k"},
                               {"key_salt", "s"}};
    const auto registered = client.Post("/api/auth/register-e2ee", registration.dump(), "application/json");
    ASSERT_TRUE(registered) << httplib::to_string(registered.error());
    ASSERT_EQ(registered->status, 201);
    // Signs in again rather than using the token from registration, so the path the slow peers are
    // holding is also shown to answer.
    const auto signedIn = client.Post(
        "/api/auth/login-e2ee", Json{{"email", "ada@example.com"}, {"auth_hash", authHashFor("pw")}}.dump(),
        "application/json");
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 200);
    const httplib::Headers auth = {
        {"Authorization",
         "Bearer " + Json::parse(signedIn->body).at("data").at("access_token").get<std::string>()}};
    const auto pushed =
        client.Post("/api/sync/servers", auth, Json{{"servers", records(100)}}.dump(), "application/json");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->status, 200);
    const auto fetched = client.Get("/api/sync/servers", auth);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(Json::parse(fetched->body).at("data").size(), 100u);
}

TEST_F(ConnectionGateTest, ABodyOrAnAnswerTooSlowEndsTheConnection)
{
    start();
    const TestAccount ada = registerAccount("ada@example.com");
    // About 7 MiB of records: streamed, and more than the kernel's socket
    // buffers take on the client's behalf.
    for (int batch = 0; batch < 8; ++batch) {
        // Split into eight pushes because of the 1 MiB limit on a body: a thousand records of some
        // 930 bytes make about 930000 bytes, and two such batches in one push would be refused.
        Json servers = Json::array();
        for (int i = 0; i < 1000; ++i)
            servers.push_back(Json{{"uuid", std::to_string(batch) + "-" + std::to_string(i)},
                                   {"payload", std::string(900, 'x')}});
        ASSERT_EQ(post("/api/sync/servers", Json{{"servers", servers}}, ada.accessToken).status, 200);
    }
    // The same account, served again with short deadlines.
    TearDown();
    // The deadlines are set between SetUp and start(), after the slow work of storing the records
    // is over; ada's token has to remain valid across the restart.
    SetUp();
    config.connections.maxBodyTime = std::chrono::milliseconds(1000);
    config.connections.maxAnswerTime = std::chrono::milliseconds(1000);
    start();

    // A 1 MiB body of which a byte came: at 1 KiB/s it would have 17 minutes.
    RawTlsClient dripping(server->port(), server->tls().caFile);
    ASSERT_TRUE(dripping.handshake());
    ASSERT_TRUE(dripping.write(
        "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n{"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
    // Nothing was answered: the body deadline closes the connection without a response.
    EXPECT_EQ(dripping.readToEnd(), "");

    // A client that asks for the large fetch and never reads it.
    RawSocket unread(server->port());
    // TLS is set up by hand on a raw socket, so the test decides when anything is read; after the
    // handshake it never reads.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    // A small receive buffer keeps the kernel from accepting much of the answer for a client that
    // does not read, so the service's writes have to stall.
    const int small = 4096;
    ::setsockopt(unread.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The SSL object does not take over the descriptor: SSL_free leaves it open, and the RawSocket
    // still closes it.
    SSL_set_fd(ssl, unread.fd());
    ASSERT_EQ(SSL_connect(ssl), 1);
    const std::string ask = "GET /api/sync/servers HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                            ada.accessToken + "\r\n\r\n";
    ASSERT_EQ(SSL_write(ssl, ask.data(), static_cast<int>(ask.size())), static_cast<int>(ask.size()));
    // Seeing one connection first makes the zero below mean that it ended, not that it was yet to
    // be counted.
    ASSERT_TRUE(waitFor([&] { return server->openConnections() == 1; }));
    EXPECT_TRUE(waitFor([&] { return server->openConnections() == 0; }));
    // Both ended by their deadlines, not by the library's 20 s per write.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

TEST_F(ConnectionGateTest, BodiesPastTheMemoryBudgetAreRefusedUnread)
{
    // Room for one body of 60000 bytes but not for two, which would need 120000.
    config.connections.bodyMemoryBudget = 100000;
    start();
    const std::string head = "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
                             "close\r\nContent-Length: 60000\r\n\r\n";
    // The wrapper is 12 bytes long, so the body comes to exactly the 60000 announced in the head.
    const std::string body = R"({"email":")" + std::string(60000 - 12, 'a') + R"("})";
    RawTlsClient held(server->port(), server->tls().caFile);
    ASSERT_TRUE(held.handshake());
    ASSERT_TRUE(held.write(head + body.substr(0, 100)));
    // Just 100 bytes of body were sent, yet 60000 are counted: the announced length is charged to
    // the budget, not what has arrived.
    ASSERT_TRUE(waitFor([&] { return server->bodyBytesInFlight() == 60000; }));

    RawTlsClient refused(server->port(), server->tls().caFile);
    ASSERT_TRUE(refused.handshake());
    // The result is not asserted, since the service may refuse on the head and close while the
    // body is still being sent.
    refused.write(head + body);
    const std::string answer = refused.readToEnd();
    EXPECT_EQ(statusLines(answer), std::vector<std::string>{"HTTP/1.1 503 Service Unavailable"});
    EXPECT_NE(answer.find("Retry-After: 1\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with(
        R"({"success":false,"error":"The service is busy. Please try again shortly.","retry_after":1})"))
        << answer;

    // The body held in the budget is still taken whole and answered.
    ASSERT_TRUE(held.write(body.substr(100)));
    // A 400 and not a 503: the body was read to its end and judged as a login request, which it
    // fails.
    EXPECT_EQ(statusLines(held.readToEnd()), std::vector<std::string>{"HTTP/1.1 400 Bad Request"});
    ASSERT_TRUE(waitFor([&] { return server->bodyBytesInFlight() == 0; }));
    // The same request that was refused above now gets as far as the 400, so the 60000 bytes were
    // given back.
    RawTlsClient after(server->port(), server->tls().caFile);
    ASSERT_TRUE(after.handshake());
    after.write(head + body);
    const auto lines = statusLines(after.readToEnd());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "HTTP/1.1 400 Bad Request");
}

} // namespace
} // namespace quorvanth::account::test
