#pragma once

#include "account_server.h"
#include "clock.h"
#include "request_body.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvanth::account::test {

// A fresh temporary directory, removed with the object.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

struct Reply
{
    int status = 0;
    Json body;
    httplib::Headers headers;
    std::string raw;

    std::string header(const std::string& name) const;
    const Json& data() const { return body.at("data"); }
};

struct TestAccount
{
    std::string email;
    std::string authHash;
    std::string accessToken;
    std::string refreshToken;
};

// The authentication hash a device would send for this password: any 32
// bytes in base64 do for the service.
std::string authHashFor(const std::string& password);

// The real account service on a free loopback port, run in this process with
// a hand-driven clock, and a verifying HTTPS client that trusts its authority.
class ServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server; tests that change `config` call it themselves before
    // their first request.
    void start();

    Reply send(const std::string& method, const std::string& path,
               const std::optional<Json>& body = std::nullopt, const std::string& accessToken = {});
    Reply sendRaw(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& accessToken = {});
    // Writes `head` (request line and headers) over a verified TLS connection
    // and returns the status line of the answer; nothing more is sent.
    std::string sendHeadOnly(const std::string& head);
    // Sends `head` and then up to `bytes` more without a line end; returns how
    // many of those the service took before it ended the connection.
    std::size_t bytesTakenOfEndlessLine(const std::string& head, std::size_t bytes);
    // One request on a connection of its own from another loopback address
    // (each is a client address of its own to the service).
    Reply sendFrom(const std::string& address, const std::string& method, const std::string& path,
                   const std::optional<Json>& body = std::nullopt, const std::string& accessToken = {});
    Reply post(const std::string& path, const Json& body, const std::string& accessToken = {})
    {
        return send("POST", path, body, accessToken);
    }
    Reply get(const std::string& path, const std::string& accessToken = {})
    {
        return send("GET", path, {}, accessToken);
    }

    Json registerBody(const std::string& email, const std::string& password) const;
    Json loginBody(const std::string& email, const std::string& password) const;
    TestAccount registerAccount(const std::string& email,
                                const std::string& password = "correct horse battery");
    TestAccount login(const std::string& email, const std::string& password = "correct horse battery");

    std::unique_ptr<httplib::SSLClient> newClient() const;

    ManualClock clock{1'800'000'000LL * kMicrosPerSecond};
    TempDir dataDir;
    ServiceConfig config;
    std::unique_ptr<AccountServer> server;

private:
    std::thread m_thread;
    std::unique_ptr<httplib::SSLClient> m_client;
};

} // namespace quorvanth::account::test
