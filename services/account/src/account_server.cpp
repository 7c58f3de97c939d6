#include "account_server.h"

#include "data_dir.h"
#include "database.h"
#include "service_context.h"
#include "service_log.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>

namespace quorvanth::account {
namespace {

constexpr std::size_t kMaxTokenBytes = 256;

std::string defaultErrorText(int status)
{
    switch (status) {
    case 400:
        return "Bad request";
    case 404:
        return "Not found";
    case 405:
        return "Method not allowed";
    case 413:
        return "The request body is too large";
    case 414:
        return "The request URI is too long";
    default:
        return status >= 500 ? "Internal server error" : "Request refused";
    }
}

// Bytes a log line shows as they are; anything else as \xNN, so a client
// cannot write lines of its own into the log.
std::string printable(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte < 0x7f && c != '\\') {
            out += c;
        } else {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// The Content-Length as a number; anything but plain digits counts as too long.
std::uint64_t statedLength(const httplib::Request& request)
{
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::numeric_limits<std::uint64_t>::max();
    return std::stoull(text);
}

httplib::Server::HandlerResponse refuse(const httplib::Request& request, httplib::Response& response,
                                        int status, const std::string& message,
                                        std::int64_t retryAfterSeconds = 0)
{
    sendError(response, status, message, retryAfterSeconds);
    // The body is left unread, so the connection cannot carry another request.
    if (response.get_header_value("Connection") != "close")
        response.set_header("Connection", "close");
    ConnectionGate::headReceived(request, 0);
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

void sendJson(httplib::Response& response, int status, const Json& body)
{
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void sendData(httplib::Response& response, int status, const Json& data)
{
    Json body = Json::object();
    body["success"] = true;
    body["data"] = data;
    sendJson(response, status, body);
}

void sendSuccess(httplib::Response& response)
{
    sendJson(response, 200, Json{{"success", true}});
}

void sendError(httplib::Response& response, int status, const std::string& message,
               std::int64_t retryAfterSeconds)
{
    Json body = Json::object();
    body["success"] = false;
    body["error"] = message;
    // What was refused for its size may have left bytes unread, or a
    // client still sending: nothing more is taken from that connection.
    if (status == 411 || status == 413 || status == 415)
        response.set_header("Connection", "close");
    if (retryAfterSeconds > 0) {
        body["retry_after"] = retryAfterSeconds;
        response.set_header("Retry-After", std::to_string(retryAfterSeconds));
    }
    sendJson(response, status, body);
}

ServiceContext::ServiceContext(const ServiceConfig& config, const Clock& clock, Database& database)
    : config(config), clock(clock), store(database, clock, config.tokens, config.quota),
      verifier(config.argon2), signInLimiter(clock, config.signInBackoff),
      accountSignInBudget(clock, config.accountSignInBudget),
      resetMailLimiter(clock, config.resetMailBackoff), signUpsPerAddress(clock, config.signUpsPerAddress),
      signInsPerAddress(clock, config.signInsPerAddress),
      unauthenticatedBodiesPerAddress(clock, config.unauthenticatedBodiesPerAddress),
      outbox(config.dataDir / "outbox", clock)
{
}

httplib::Server::Handler
ServiceContext::handler(std::function<void(const httplib::Request&, httplib::Response&)> body)
{
    return [body = std::move(body)](const httplib::Request& request, httplib::Response& response) {
        ConnectionGate::bodyReceived(request);
        try {
            body(request, response);
        } catch (const ApiError& error) {
            sendError(response, error.status(), error.what(), error.retryAfterSeconds());
        } catch (const std::exception& error) {
            logLine(LogLevel::error,
                    printable(request.method) + " " + printable(request.path) + " failed: " + error.what());
            sendError(response, 500, "Internal server error");
        }
        // A streamed answer has set its own time.
        if (!response.content_provider_)
            ConnectionGate::answering(request, response.body.size());
    };
}

AuthContext ServiceContext::requireAuth(const httplib::Request& request)
{
    if (auto auth = authenticate(request))
        return *auth;
    throw ApiError(401, "Invalid or expired access token");
}

std::optional<AuthContext> ServiceContext::authenticate(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view scheme = "bearer ";
    if (header.size() > scheme.size() && header.size() <= scheme.size() + kMaxTokenBytes) {
        std::string prefix = header.substr(0, scheme.size());
        for (char& c : prefix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (prefix == scheme) {
            return store.authenticate(header.substr(scheme.size()));
        }
    }
    return std::nullopt;
}

void ServiceContext::beginAttempt(RateLimiter& limiter, const std::string& key)
{
    if (const auto wait = limiter.beginAttempt(key)) {
        const std::int64_t seconds = (*wait + kMicrosPerSecond - 1) / kMicrosPerSecond;
        throw ApiError(429, "Too many attempts. Please wait " + std::to_string(seconds) + " seconds.",
                       seconds);
    }
}

std::string ServiceContext::clientAddress(const httplib::Request& request) const
{
    const auto& proxies = config.trustedProxies;
    if (std::find(proxies.begin(), proxies.end(), request.remote_addr) != proxies.end()) {
        const std::string named = request.get_header_value("X-Real-IP");
        if (!named.empty() && named.size() <= 45)
            return named;
    }
    return request.remote_addr;
}

std::optional<std::int64_t> ServiceContext::admitFromAddress(const httplib::Request& request)
{
    static const std::unordered_set<std::string> signIns = {"/api/auth/login-e2ee", "/api/auth/reset-login",
                                                            "/api/auth/recover-with-key",
                                                            "/api/auth/get-recovery-vault-key"};
    const std::string address = clientAddress(request);
    std::optional<std::int64_t> wait;
    if (request.path == "/api/auth/register-e2ee")
        wait = signUpsPerAddress.spend(address);
    else if (signIns.contains(request.path))
        wait = signInsPerAddress.spend(address);
    if (!wait && !authenticate(request))
        wait = unauthenticatedBodiesPerAddress.spend(address);
    if (!wait)
        return std::nullopt;
    return std::max<std::int64_t>(1, (*wait + kMicrosPerSecond - 1) / kMicrosPerSecond);
}

void ServiceContext::beginProof(const std::string& account, const httplib::Request& request)
{
    // The address's own back-off first: attempts it refuses must not spend
    // the account's budget, or one address could still drain it.
    beginAttempt(signInLimiter, account + " from " + clientAddress(request));
    if (const auto wait = accountSignInBudget.spend(account)) {
        const std::int64_t seconds = (*wait + kMicrosPerSecond - 1) / kMicrosPerSecond;
        throw ApiError(429, "Too many attempts. Please wait " + std::to_string(seconds) + " seconds.",
                       seconds);
    }
}

void ServiceContext::proofAccepted(const std::string& account, const httplib::Request& request)
{
    signInLimiter.reset(account + " from " + clientAddress(request));
    accountSignInBudget.reset(account);
}

AccountServer::AccountServer(ServiceConfig config, const Clock& clock)
    : m_config(std::move(config)), m_clock(clock), m_gate(m_config.connections)
{
    prepareDataDir(m_config.dataDir);
    m_tls = ensureTlsIdentity(m_config.dataDir / "tls");
    m_database = std::make_unique<Database>(m_config.dataDir / "account.sqlite");
    m_context = std::make_unique<ServiceContext>(m_config, m_clock, *m_database);
    configureServer();
}

AccountServer::~AccountServer()
{
    stop();
}

AccountStore& AccountServer::store()
{
    return m_context->store;
}

void AccountServer::configureServer()
{
    const TlsIdentity tls = m_tls;
    ConnectionGate* gate = &m_gate;
    m_server = std::make_unique<httplib::SSLServer>([tls, gate](SSL_CTX& ctx) {
        gate->install(ctx);
        // TLS 1.2 only with forward secrecy and an AEAD cipher (TLS 1.3 has
        // nothing else); no renegotiation, which would restart the handshake
        // the gate has already admitted.
        SSL_CTX_set_options(&ctx, SSL_OP_NO_RENEGOTIATION);
        return SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(&ctx, "ECDHE+AESGCM:ECDHE+CHACHA20") == 1 &&
               SSL_CTX_use_certificate_chain_file(&ctx, tls.certificateFile.c_str()) == 1 &&
               SSL_CTX_use_PrivateKey_file(&ctx, tls.privateKeyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
               SSL_CTX_check_private_key(&ctx) == 1;
    });
    if (!m_server->is_valid())
        throw std::runtime_error("cannot load the TLS certificate from " +
                                 tls.certificateFile.parent_path().string());

    // A worker for every connection the gate admits, and a few more that
    // close at once those it refuses.
    const std::size_t threads = m_config.connections.maxConnections + 8;
    m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m_server->set_payload_max_length(m_config.maxBodyBytes);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_tcp_nodelay(true);
    m_server->set_read_timeout(20);
    m_server->set_write_timeout(20);
    // Answers carry tokens and key material: never to be kept by a cache.
    m_server->set_default_headers({{"Cache-Control", "no-store"}});
    routeIntake();
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty()) {
                sendError(response, response.status, defaultErrorText(response.status));
                // The library's own refusals of a request it could not parse:
                // where that request ends is unknown, so nothing after it is read.
                if (response.status == 400 || response.status == 414)
                    response.set_header("Connection", "close");
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            sendError(response, 500, "Internal server error");
        });
    const bool logRequests = m_config.logRequests;
    m_server->set_logger([logRequests](const httplib::Request& request, const httplib::Response& response) {
        ConnectionGate::answered(request, response.get_header_value("Connection") == "close");
        // The path only: query strings and bodies may carry what must not be logged.
        if (logRequests)
            logLine(LogLevel::info, printable(request.method) + " " + printable(request.path) + " -> " +
                                        std::to_string(response.status));
    });
    registerAuthRoutes(*m_server, *m_context);
    registerSyncRoutes(*m_server, *m_context);
    registerUpdateRoutes(*m_server, *m_context);
}

// Runs when a request's head is in and before any of its body is read. This
// HTTP library caps a body only by its Content-Length: one sent in chunks, or
// read until the connection closes, would be taken whole into memory; and it
// inflates a compressed body with no bound at all. So a body must come with
// its length and without a Content-Encoding. A body somewhat over the limit is
// left to the library, which reads and drops it and then answers 413, so a
// client that sends it whole still reads the answer; one far over it is
// answered at once, unread.
void AccountServer::routeIntake()
{
    const std::uint64_t drain = drainLimit();
    ServiceContext* context = m_context.get();
    m_server->set_pre_routing_handler(
        [drain, context](const httplib::Request& request, httplib::Response& response) {
            // Answers are never compressed: compressing costs far more than sending
            // these small answers, and a client could ask for the dearest kind.
            const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
            if (request.has_header("Content-Encoding"))
                return refuse(request, response, 415, "Compressed request bodies are not accepted");
            const bool withBody = request.has_header("Transfer-Encoding") ||
                                  (request.has_header("Content-Length") && statedLength(request) != 0);
            if (request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS") {
                // The library would not read it, and would take it for the next request.
                if (withBody)
                    return refuse(request, response, 400, "A " + request.method + " request carries no body");
                ConnectionGate::headReceived(request, 0);
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (!request.has_header("Content-Length") || request.has_header("Transfer-Encoding"))
                return refuse(request, response, 411, "The request body needs a Content-Length");
            const std::uint64_t length = statedLength(request);
            if (length > drain)
                return refuse(request, response, 413, defaultErrorText(413));
            if (const auto wait = context->admitFromAddress(request))
                return refuse(request, response, 429,
                              "Too many requests. Please wait " + std::to_string(*wait) + " seconds.", *wait);
            if (!ConnectionGate::headReceived(request, length))
                return refuse(request, response, 503, "The service is busy. Please try again shortly.", 1);
            return httplib::Server::HandlerResponse::Unhandled;
        });
}

int AccountServer::bind()
{
    // The library listens with a backlog of 5: a burst of connections (or
    // an accept thread briefly starved of CPU) would have the kernel drop or
    // reset new ones before the gate could even see them. The socket is
    // caught as it is made, and listened on again with a real backlog.
    m_server->set_socket_options([this](int fd) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        m_listeningSocket = fd;
    });
    const auto widenBacklog = [this] {
        if (m_listeningSocket >= 0)
            ::listen(m_listeningSocket, 1024);
    };
    if (m_config.port == 0) {
        m_port = m_server->bind_to_any_port(m_config.host);
        if (m_port <= 0)
            throw std::runtime_error("cannot listen on " + m_config.host);
        widenBacklog();
    } else {
        if (!m_server->bind_to_port(m_config.host, m_config.port))
            throw std::runtime_error("cannot listen on " + m_config.host + ":" +
                                     std::to_string(m_config.port));
        m_port = m_config.port;
        widenBacklog();
    }
    return m_port;
}

void AccountServer::run()
{
    m_runStarted = true;
    if (!m_stopRequested)
        m_server->listen_after_bind();
    m_runFinished = true;
}

void AccountServer::stop()
{
    m_stopRequested = true;
    // The server ignores stop() until its accept loop runs; wait for that or
    // for run() to have given up.
    while (m_runStarted && !m_server->is_running() && !m_runFinished)
        std::this_thread::yield();
    m_server->stop();
}

std::size_t AccountServer::drainLimit() const
{
    return 4 * m_config.maxBodyBytes;
}

std::string AccountServer::apiBaseUrl() const
{
    return "https://" + m_config.host + ":" + std::to_string(m_port) + "/api";
}

} // namespace quorvanth::account
