#pragma once

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvanth::testing {

// Stops a server whose listen_after_bind() runs on `thread`, then joins it.
// httplib ignores stop() until its accept loop runs, so a server stopped
// right after it was started would wait in accept() for ever; this waits for
// the loop (or for the listen call to have given up) first.
void stopListening(httplib::Server& server, const std::atomic<bool>& listenEnded, std::thread& thread);

// A throw-away certificate for 127.0.0.1, made with the openssl tool.
struct TestCertificate
{
    QString certFile;
    QString keyFile;
    // Two per process: the server's, and another that must not vouch for it.
    static const TestCertificate& server();
    static const TestCertificate& stranger();
};

// An HTTPS server on a free loopback port with scripted routes; it records
// every request it receives, in order of arrival.
class HttpsTestServer
{
public:
    struct Seen
    {
        std::string method;
        std::string path;                                // with the query, as sent
        std::multimap<std::string, std::string> headers; // names in lower case
        std::string body;
        // The client's port: requests over one connection share it.
        int remotePort = 0;
        std::string header(const std::string& name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
        bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit HttpsTestServer(const TestCertificate& certificate = TestCertificate::server());
    ~HttpsTestServer();

    // Routes for POST and GET share one table keyed by path (without query).
    void route(const std::string& path, Handler handler);
    // Every route not set answers 200 with this body.
    void setDefaultAnswer(int status, std::string body);

    QString baseUrl() const; // https://127.0.0.1:<port>/api
    std::vector<Seen> seen() const;
    int count(const std::string& path) const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Handler> m_routes;
    int m_defaultStatus = 200;
    std::string m_defaultBody = "{}";
    std::vector<Seen> m_seen;
};

} // namespace quorvanth::testing
