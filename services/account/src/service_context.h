#pragma once

#include "account_server.h"
#include "outbox.h"
#include "request_body.h"

#include <httplib.h>

#include <functional>

namespace quorvanth::account {

// What the route handlers share. Private to the service's sources.
struct ServiceContext
{
    ServiceContext(const ServiceConfig& config, const Clock& clock, Database& database);

    const ServiceConfig& config;
    const Clock& clock;
    AccountStore store;
    PasswordVerifier verifier;
    RateLimiter signInLimiter;
    AttemptBudget accountSignInBudget;
    RateLimiter resetMailLimiter;
    AttemptBudget signUpsPerAddress;
    AttemptBudget signInsPerAddress;
    AttemptBudget unauthenticatedBodiesPerAddress;
    Outbox outbox;

    // Wraps a handler so every refusal and every unexpected failure becomes a
    // JSON answer; nothing a client sends can take the process down.
    httplib::Server::Handler handler(std::function<void(const httplib::Request&, httplib::Response&)> body);

    // The session behind the request's bearer token, or ApiError 401.
    AuthContext requireAuth(const httplib::Request& request);
    std::optional<AuthContext> authenticate(const httplib::Request& request);
    // Counts an attempt for the key before it is checked (the caller resets
    // the key on success); ApiError 429 with Retry-After while it must wait.
    void beginAttempt(RateLimiter& limiter, const std::string& key);

    // Counts a request with a body against its address's budgets (sign-ups,
    // sign-ins, bodies without a valid access token); the seconds to wait
    // when one is spent.
    std::optional<std::int64_t> admitFromAddress(const httplib::Request& request);

    // The client's address: the peer's, or the one a trusted proxy names.
    std::string clientAddress(const httplib::Request& request) const;
    // Counts an attempt to prove an account's secret (its password, recovery
    // key) from the request's address, and against the account from every
    // address; ApiError 429 while either must wait. `account` names the
    // account and the kind of secret. proofAccepted() forgets both on success.
    void beginProof(const std::string& account, const httplib::Request& request);
    void proofAccepted(const std::string& account, const httplib::Request& request);
};

void sendJson(httplib::Response& response, int status, const Json& body);
void sendData(httplib::Response& response, int status, const Json& data);
void sendSuccess(httplib::Response& response);
void sendError(httplib::Response& response, int status, const std::string& message,
               std::int64_t retryAfterSeconds = 0);

void registerAuthRoutes(httplib::Server& server, ServiceContext& context);
void registerSyncRoutes(httplib::Server& server, ServiceContext& context);
void registerUpdateRoutes(httplib::Server& server, ServiceContext& context);

} // namespace quorvanth::account
