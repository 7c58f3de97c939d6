#pragma once

#include "account_store.h"
#include "attempt_budget.h"
#include "clock.h"
#include "connection_gate.h"
#include "password_verifier.h"
#include "rate_limiter.h"
#include "tls_identity.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace quorvanth::account {

struct ServiceConfig
{
    std::filesystem::path dataDir;
    // Loopback only: this is a local stand-in for the account service.
    std::string host = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
    TokenLifetimes tokens;
    Argon2Params argon2;
    // Failed sign-ins, recovery-key look-ups and password proofs, per account
    // and client address: a stranger's guesses hold back the stranger only.
    BackoffPolicy signInBackoff;
    // The same attempts per account from all addresses: what many addresses
    // together may spend, far more than one address's back-off lets through.
    BudgetPolicy accountSignInBudget;
    // Peers (a reverse proxy on this machine) whose X-Real-IP header names the
    // client; every other peer is the client itself.
    std::vector<std::string> trustedProxies;
    // Reset e-mails per address: every request counts.
    BackoffPolicy resetMailBackoff{3, 60, 3600, 3600};
    // Requests per client address, refused with 429 before their body is
    // read: sign-ups, sign-ins (and the other proofs of a secret), and every
    // request with a body but without a valid access token.
    BudgetPolicy signUpsPerAddress{5, 20};
    BudgetPolicy signInsPerAddress{30, 600};
    BudgetPolicy unauthenticatedBodiesPerAddress{120, 7200};
    ConnectionLimits connections;
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxRecordsPerPush = 1000;
    StorageQuota quota;
    bool logRequests = true;
};

class Database;
class Outbox;
struct ServiceContext;

// The account service: the HTTPS endpoints under /api over one SQLite database
// in the data directory. run() serves until stop().
class AccountServer
{
public:
    AccountServer(ServiceConfig config, const Clock& clock);
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    // Binds the listening socket; returns the port (the chosen one when the
    // configuration asks for any). Throws when the port cannot be had.
    int bind();
    void run();
    // Safe from any thread, also before run() has started.
    void stop();

    int port() const { return m_port; }
    std::string apiBaseUrl() const;
    const TlsIdentity& tls() const { return m_tls; }
    AccountStore& store();
    // Connections admitted and not yet closed; those refused at the gate.
    std::size_t openConnections() const { return m_gate.openConnections(); }
    std::size_t refusedConnections() const { return m_gate.refusedConnections(); }
    std::size_t bodyBytesInFlight() const { return m_gate.bodyBytesInFlight(); }

private:
    void configureServer();
    std::size_t drainLimit() const;
    void routeIntake();

    ServiceConfig m_config;
    const Clock& m_clock;
    TlsIdentity m_tls;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<ServiceContext> m_context;
    ConnectionGate m_gate;
    std::unique_ptr<httplib::SSLServer> m_server;
    int m_port = 0;
    int m_listeningSocket = -1;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_runStarted{false};
    std::atomic<bool> m_runFinished{false};
};

} // namespace quorvanth::account
