/*
 * Runs an HTTPS server on a loopback port for tests, with certificates made by the openssl tool.
 * The constructor binds the port and then listens on a thread of its own; each request is recorded
 * and answered by its route's handler or by the default answer. Routes, default answer and record
 * are shared between the test and the server's threads under one mutex.
 */
#include "support/https_test_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cctype>
#include <stdexcept>

namespace quorvanth::testing {
namespace {

TestCertificate makeCertificate(const QString& name)
{
    // One directory for all certificates, kept until the process ends because servers and clients
    // read the files by path.
    static QTemporaryDir dir;
    TestCertificate cert{dir.path() + "/" + name + ".crt", dir.path() + "/" + name + ".key"};
    QProcess openssl;
    // The key is left unencrypted so that the server loads it without a passphrase. The
    // alternative names cover the address in baseUrl(), and CA:TRUE lets a client take the
    // self-signed certificate as its own root.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=" + name, "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost", "-addext",
                   "basicConstraints=critical,CA:TRUE", "-keyout", cert.keyFile, "-out", cert.certFile});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a test certificate: " +
                                 openssl.readAllStandardError().toStdString());
    return cert;
}

} // namespace

const TestCertificate& TestCertificate::server()
{
    // Made on the first call and reused afterwards, so openssl runs once for it.
    static const TestCertificate cert = makeCertificate(QStringLiteral("account-test-server"));
    return cert;
}

const TestCertificate& TestCertificate::stranger()
{
    static const TestCertificate cert = makeCertificate(QStringLiteral("someone-else"));
    return cert;
}

HttpsTestServer::HttpsTestServer(const TestCertificate& certificate)
    : m_server(std::make_unique<httplib::SSLServer>(certificate.certFile.toLocal8Bit().constData(),
                                                    certificate.keyFile.toLocal8Bit().constData()))
{
    if (!m_server->is_valid())
        throw std::runtime_error("the test HTTPS server could not load its certificate");
    auto dispatch = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    m_server->Get(".*", dispatch);
    m_server->Post(".*", dispatch);
    m_server->Put(".*", dispatch);
    m_server->Delete(".*", dispatch);
    // Binding comes before the thread starts, so the port is known, and baseUrl() valid, once the
    // constructor returns.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test HTTPS server found no free port");
    m_thread = std::thread([this]() {
        m_server->listen_after_bind();
        // Tells stopListening() that the listen call has returned, even if the server never got to
        // run; without it that wait could go on for ever.
        m_listenEnded = true;
    });
}

HttpsTestServer::~HttpsTestServer()
{
    stopListening(*m_server, m_listenEnded, m_thread);
}

void stopListening(httplib::Server& server, const std::atomic<bool>& listenEnded, std::thread& thread)
{
    while (!server.is_running() && !listenEnded)
        std::this_thread::yield();
    server.stop();
    thread.join();
}

void HttpsTestServer::route(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(handler);
}

void HttpsTestServer::setDefaultAnswer(int status, std::string body)
{
    std::lock_guard lock(m_mutex);
    m_defaultStatus = status;
    m_defaultBody = std::move(body);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/api").arg(m_port);
}

std::vector<HttpsTestServer::Seen> HttpsTestServer::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

int HttpsTestServer::count(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    // The record keeps the query, so it is cut off here: "/a?x=1" counts for "/a".
    for (const Seen& s : m_seen)
        n += s.path.substr(0, s.path.find('?')) == path ? 1 : 0;
    return n;
}

void HttpsTestServer::handle(const httplib::Request& request, httplib::Response& response)
{
    // The handler is copied under the lock but called after it is released, so it may itself call
    // route() or seen() without a deadlock.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        Seen seen{request.method, request.target, {}, request.body, request.remote_port};
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            seen.headers.emplace(lower, value);
        }
        // Recorded before the answer goes out, so a client that has its reply finds its request in
        // seen().
        m_seen.push_back(std::move(seen));
        const auto it = m_routes.find(request.path);
        if (it != m_routes.end())
            handler = it->second;
        else {
            response.status = m_defaultStatus;
            response.set_content(m_defaultBody, "application/json");
        }
    }
    if (handler)
        handler(request, response);
}

} // namespace quorvanth::testing
