/*
 * Runs an account server on a thread of the test process and talks to it over verified TLS. Setup
 * only fills in the configuration; the first request, or an explicit start(), builds the server
 * from it, so a test has to change settings before that. Ordinary requests share one HTTPS client,
 * while the raw helpers open a connection of their own to send unfinished requests or to come from
 * another address. Answers end up as a Reply holding both the raw text and the parsed JSON.
 */
#include "support/service_fixture.h"

#include "crypto.h"
#include "support/raw_client.h"

#include <openssl/ssl.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace quorvanth::account::test {

namespace {

// Throws only when no answer came at all; an error status is an ordinary Reply. Parsing runs with
// exceptions off, so a body that is not JSON leaves a discarded value in `body` and its text in
// `raw`.
Reply toReply(const httplib::Result& result, const std::string& what)
{
    if (!result)
        throw std::runtime_error(what + " failed: " + httplib::to_string(result.error()));
    Reply reply;
    reply.status = result->status;
    reply.headers = result->headers;
    reply.raw = result->body;
    reply.body = Json::parse(result->body, nullptr, false);
    return reply;
}

} // namespace

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qv-account-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer, and
    // `pattern` holds the real path afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string Reply::header(const std::string& name) const
{
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

// Depends on the password alone, so registering and signing in with the same password send the
// same hash.
std::string authHashFor(const std::string& password)
{
    return base64Encode(sha256("auth:" + password));
}

void ServiceFixture::SetUp()
{
    // A connection the service resets must fail the test's write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    config.dataDir = dataDir.path() / "service";
    config.logRequests = false;
    // Cheap Argon2 keeps the tests quick; the verifier code path is the same.
    config.argon2 = Argon2Params{1, 64, 1};
    config.connections.maxConnections = 16;
    // Every test's client is one address that signs up and in far more often
    // than a person would; the tests of these limits set them back.
    for (BudgetPolicy* perAddress :
         {&config.signUpsPerAddress, &config.signInsPerAddress, &config.unauthenticatedBodiesPerAddress})
        perAddress->capacity = 1e6;
}

// Does nothing once the server exists, which lets every request helper call it first.
void ServiceFixture::start()
{
    if (server)
        return;
    server = std::make_unique<AccountServer>(config, clock);
    // Bound on this thread before run() starts, because newClient() below needs the port.
    server->bind();
    m_thread = std::thread([this] { server->run(); });
    m_client = newClient();
}

void ServiceFixture::TearDown()
{
    // The order matters: the client goes before its server, stop() comes before join() because
    // join() waits for run() to return, and the server is destroyed last because the thread still
    // uses it until then.
    m_client.reset();
    if (server) {
        server->stop();
        m_thread.join();
        server.reset();
    }
}

// Needs a started server, whose port and CA file it reads. The timeouts, in seconds, turn a hung
// service into a failed request.
std::unique_ptr<httplib::SSLClient> ServiceFixture::newClient() const
{
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server->port());
    client->set_ca_cert_path(server->tls().caFile.string());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(10);
    client->set_read_timeout(30);
    return client;
}

Reply ServiceFixture::sendRaw(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& accessToken)
{
    start();
    httplib::Headers headers;
    if (!accessToken.empty())
        headers.emplace("Authorization", "Bearer " + accessToken);
    // Any method other than GET goes out as a POST, and a GET drops `body`.
    httplib::Result result = method == "GET" ? m_client->Get(path, headers)
                                             : m_client->Post(path, headers, body, "application/json");
    return toReply(result, method + " " + path);
}

namespace {

// Owns one TLS connection for the helpers below. Nothing is sent on construction: BIO_do_connect
// later makes both the TCP connection and the handshake, and fails if the certificate does not
// verify against `caFile`.
struct RawTls
{
    RawTls(const std::filesystem::path& caFile, int port)
    {
        ctx = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        bio = BIO_new_ssl_connect(ctx);
        BIO_set_conn_hostname(bio, ("127.0.0.1:" + std::to_string(port)).c_str());
    }
    ~RawTls()
    {
        // Frees the whole chain, the SSL object and the socket included; the context is a separate
        // reference, released next.
        BIO_free_all(bio);
        SSL_CTX_free(ctx);
    }
    SSL_CTX* ctx;
    BIO* bio;
};

} // namespace

std::size_t ServiceFixture::bytesTakenOfEndlessLine(const std::string& head, std::size_t bytes)
{
    start();
    RawTls tls(server->tls().caFile, server->port());
    if (BIO_do_connect(tls.bio) != 1 || BIO_write(tls.bio, head.data(), static_cast<int>(head.size())) <= 0)
        return 0;
    const std::string piece(16 * 1024, 'a');
    std::size_t taken = 0;
    // Counts whole 16 KiB pieces, so the result can pass `bytes`: asked for 100000, six pieces
    // make 98304, and a seventh brings it to 114688. A piece counts once the write succeeds, even
    // if it still sits in a socket buffer.
    while (taken < bytes && BIO_write(tls.bio, piece.data(), static_cast<int>(piece.size())) > 0)
        taken += piece.size();
    return taken;
}

std::string ServiceFixture::sendHeadOnly(const std::string& head)
{
    start();
    RawTls tls(server->tls().caFile, server->port());
    BIO* bio = tls.bio;
    std::string answer;
    if (BIO_do_connect(bio) == 1 && BIO_write(bio, head.data(), static_cast<int>(head.size())) > 0) {
        char buffer[1024];
        // Searches all the text so far, since the line end may be split between two reads.
        while (answer.find("\r\n") == std::string::npos) {
            const int n = BIO_read(bio, buffer, sizeof buffer);
            if (n <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Without a line end, find gives npos and substr returns whatever came, which is empty after a
    // failed connection.
    return answer.substr(0, answer.find("\r\n"));
}

Reply ServiceFixture::send(const std::string& method, const std::string& path,
                           const std::optional<Json>& body, const std::string& accessToken)
{
    return sendRaw(method, path, body ? body->dump() : std::string(), accessToken);
}

Reply ServiceFixture::sendFrom(const std::string& address, const std::string& method, const std::string& path,
                               const std::optional<Json>& body, const std::string& accessToken)
{
    start();
    RawTlsClient client(server->port(), server->tls().caFile, address);
    const std::string payload = body ? body->dump() : std::string();
    // "Connection: close" makes the service end the connection after its answer, which is what
    // readToEnd() waits for.
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!accessToken.empty())
        head += "Authorization: Bearer " + accessToken + "\r\n";
    if (body)
        head +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n";
    if (!client.handshake() || !client.write(head + "\r\n" + payload))
        throw std::runtime_error(method + " " + path + " from " + address + " could not be sent");
    const std::string answer = client.readToEnd();
    const std::size_t headEnd = answer.find("\r\n\r\n");
    // The status code fills offsets 9 to 11, as in "HTTP/1.1 201 Created", so a shorter answer has
    // none to read.
    if (answer.size() < 12 || headEnd == std::string::npos)
        throw std::runtime_error(method + " " + path + " from " + address + " got no answer");
    Reply reply;
    reply.status = std::stoi(answer.substr(9, 3));
    std::size_t line = answer.find("\r\n") + 2;
    // The last header line ends exactly at `headEnd`, so the step past it ends the loop; an answer
    // without headers never enters it.
    while (line < headEnd) {
        const std::size_t end = answer.find("\r\n", line);
        const std::size_t colon = answer.find(':', line);
        // A line without a colon is skipped, because the search then finds one in a later line or
        // none. In "Content-Type: text/plain" the value starts at the first non-blank after the
        // colon.
        if (colon < end)
            reply.headers.emplace(answer.substr(line, colon - line),
                                  answer.substr(answer.find_first_not_of(' ', colon + 1),
                                                end - answer.find_first_not_of(' ', colon + 1)));
        line = end + 2;
    }
    reply.raw = answer.substr(headEnd + 4);
    reply.body = Json::parse(reply.raw, nullptr, false);
    return reply;
}

Json ServiceFixture::registerBody(const std::string& email, const std::string& password) const
{
    Json body = Json::object();
    body["email"] = email;
    body["auth_hash"] = authHashFor(password);
    body["encrypted_symmetric_key"] = "wrapped-vault-key-of-" + email;
    body["key_salt"] = base64Encode(Bytes(email.begin(), email.end()));
    body["name"] = "Ada";
    body["device_id"] = "0b7e7c1e-4c49-4d2a-9d7e-3f2f0d9a1c55";
    body["device_name"] = "Linux";
    body["platform"] = "linux";
    return body;
}

// Carries the same device fields as registerBody(), so a sign-in presents itself as the device
// that registered.
Json ServiceFixture::loginBody(const std::string& email, const std::string& password) const
{
    Json body = Json::object();
    body["email"] = email;
    body["auth_hash"] = authHashFor(password);
    body["device_id"] = "0b7e7c1e-4c49-4d2a-9d7e-3f2f0d9a1c55";
    body["device_name"] = "Linux";
    body["platform"] = "linux";
    return body;
}

// Starts the server if needed, so settings must be final by now. Any status but 201 throws with
// the raw answer, which keeps a test from going on with empty tokens.
TestAccount ServiceFixture::registerAccount(const std::string& email, const std::string& password)
{
    const Reply reply = post("/api/auth/register-e2ee", registerBody(email, password));
    if (reply.status != 201)
        throw std::runtime_error("register failed: " + reply.raw);
    return {email, authHashFor(password), reply.data().at("access_token"), reply.data().at("refresh_token")};
}

TestAccount ServiceFixture::login(const std::string& email, const std::string& password)
{
    const Reply reply = post("/api/auth/login-e2ee", loginBody(email, password));
    if (reply.status != 200)
        throw std::runtime_error("login failed: " + reply.raw);
    return {email, authHashFor(password), reply.data().at("access_token"), reply.data().at("refresh_token")};
}

} // namespace quorvanth::account::test
