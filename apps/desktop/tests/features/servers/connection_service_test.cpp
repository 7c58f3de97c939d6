#include "core/errors/app_error.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"

#include "bridge_generated/engine_errors.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using Kind = ConnectionEvent::Kind;

namespace {

ServerModel server(Protocol protocol = Protocol::sftp, AuthMethod auth = AuthMethod::password,
                   std::optional<QString> keyPath = std::nullopt)
{
    ServerModel s;
    s.id = QStringLiteral("42");
    s.name = QStringLiteral("Prod");
    s.protocol = protocol;
    s.host = QStringLiteral("example.org");
    s.port = 2222;
    s.username = QStringLiteral("deploy");
    s.authMethod = auth;
    s.privateKeyPath = std::move(keyPath);
    return s;
}

bridge::ConnectionTestResult passed()
{
    return {true, QStringLiteral("ok"), 7, std::nullopt, std::nullopt};
}

// An event of a server's connection other than a failure.
ConnectionEvent step(ConnectionEvent::Kind kind)
{
    return ConnectionEvent{kind, QStringLiteral("42"), ErrorCode::unknown, {}, {}};
}

const QString kDetails = QStringLiteral(
    R"({"host":"example.org","port":2222,"fingerprint":"SHA256:abc","keyType":"ssh-ed25519"})");

class ConnectionServiceTest : public ::testing::Test
{
protected:
    ConnectionServiceTest()
    {
        runTask(env.container.read(serversRepositoryProvider.ref())->saveServer(server()));
        states = env.container.watch(serverConnectionStatesProvider.ref());
        servers = env.container.watch(serversProvider.ref());
        service = env.container.read(connectionServiceProvider.ref());
        service->listen(&context, [this](const ConnectionEvent& e) { events << e; });
    }

    QList<ConnectionEvent> drainedEvents()
    {
        ServersContainer::drainEvents();
        return events;
    }

    ServersContainer env;
    QObject context;
    Watched<ServerConnectionStates> states;
    Watched<ServersNotifier> servers;
    std::shared_ptr<ConnectionService> service;
    QList<ConnectionEvent> events;
};

} // namespace

TEST_F(ConnectionServiceTest, ConnectScenarios)
{
    struct Case
    {
        const char* what;
        ServerModel server;
        std::function<void(bridge::FakeEngineApi&)> script;
        bool connected;
        QString engineCall; // empty: the engine is not asked
        QList<ConnectionEvent> events;
    };
    const std::vector<Case> cases{
        {"password login",
         server(),
         [](auto& e) { e.answer("testConnection", passed()); },
         true,
         "testConnection",
         {step(Kind::connecting), step(Kind::connected)}},
        {"key login without a key file",
         server(Protocol::sftp, AuthMethod::privateKey, QStringLiteral("  ")),
         [](auto&) {},
         false,
         {},
         {step(Kind::connecting), {Kind::error, "42", ErrorCode::keyFileMissing, "example.org", {}}}},
        {"key login over SFTP",
         server(Protocol::sftp, AuthMethod::privateKey, QStringLiteral(" /k/id ")),
         [](auto& e) { e.answer("testConnectionWithKey", passed()); },
         true,
         "testConnectionWithKey",
         {step(Kind::connecting), step(Kind::connected)}},
        {"key login over FTPS falls back to the password",
         server(Protocol::ftps, AuthMethod::privateKey, QStringLiteral("/k/id")),
         [](auto& e) { e.answer("testConnection", passed()); },
         true,
         "testConnection",
         {step(Kind::connecting), step(Kind::connected)}},
        {"a refused login",
         server(),
         [](auto& e) {
             e.answer("testConnection",
                      bridge::ConnectionTestResult{false, "Authentication failed", {}, "AUTH_FAILED", {}});
         },
         false,
         "testConnection",
         {step(Kind::connecting),
          {Kind::error, "42", ErrorCode::authFailed, "example.org", "Authentication failed"}}},
        {"a trust code with unreadable details is an ordinary failure",
         server(),
         [](auto& e) {
             e.answer("testConnection",
                      bridge::ConnectionTestResult{false, "untrusted", {}, "HOST_KEY_UNKNOWN", "{"});
         },
         false,
         "testConnection",
         {step(Kind::connecting),
          {Kind::error, "42", ErrorCode::hostKeyUnknown, "example.org", "untrusted"}}},
        {"no engine",
         server(),
         [](auto& e) { e.setUninitialised(true); },
         false,
         {},
         {step(Kind::connecting),
          {Kind::error, "42", ErrorCode::unknown, {}, QString::fromUtf8(bridge::kNotInitialisedMessage)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServersContainer local;
        local.keychain->storePassword("42", "stored-pw");
        runTask(local.container.read(serversRepositoryProvider.ref())->saveServer(c.server));
        c.script(*local.engine);
        auto svc = local.container.read(connectionServiceProvider.ref());
        QList<ConnectionEvent> seen;
        QObject ctx;
        svc->listen(&ctx, [&](const ConnectionEvent& e) { seen << e; });

        EXPECT_EQ(runTask(svc->connect(c.server, QStringLiteral("given-pw"))), c.connected);
        ServersContainer::drainEvents();
        EXPECT_EQ(seen, c.events);
        const auto calls = local.engine->calls();
        if (c.engineCall.isEmpty()) {
            EXPECT_TRUE(calls.isEmpty());
        } else {
            ASSERT_EQ(calls.size(), 1);
            EXPECT_EQ(calls[0].operation, c.engineCall);
        }
        EXPECT_EQ(svc->isConnected("42"), c.connected);
    }
}

TEST_F(ConnectionServiceTest, KeyLoginSendsTheResolvedPassphraseAndTheManagerHoldsTheKey)
{
    env.keychain->storePassword("42", "stored-pw");
    env.engine->answer("testConnectionWithKey", passed());
    ASSERT_TRUE(
        runTask(service->connect(server(Protocol::sftp, AuthMethod::privateKey, " /k/id "), "given")));
    const auto call = env.engine->callsOf("testConnectionWithKey").at(0);
    EXPECT_EQ(call.args["keyPath"], QStringLiteral("/k/id"));
    // No stored passphrase: the stored password stands in.
    EXPECT_EQ(call.args["passphrase"], QStringLiteral("stored-pw"));
    const auto credentials = env.container.read(serverConnectionManagerProvider.ref())->credentials();
    EXPECT_EQ(credentials,
              (ServerConnectionCredentials{"42", "example.org", 2222, "sftp", "deploy", "stored-pw",
                                           QStringLiteral("/k/id"), QStringLiteral("stored-pw")}));
}

TEST_F(ConnectionServiceTest, ATrustDecisionIsRaisedWithoutAnErrorEventAndLeavesTheManagerAlone)
{
    env.engine->answer("testConnection",
                       bridge::ConnectionTestResult{false, "unknown key", {}, "HOST_KEY_UNKNOWN", kDetails});
    try {
        runTask(service->connect(server(), "pw"));
        FAIL() << "no trust challenge";
    } catch (const TrustChallengeException& e) {
        EXPECT_EQ(e.challenge().fingerprint, QStringLiteral("SHA256:abc"));
        EXPECT_EQ(e.message(), QStringLiteral("unknown key"));
    }
    EXPECT_EQ(drainedEvents(), (QList<ConnectionEvent>{step(Kind::connecting)}));
    EXPECT_EQ(states->state().value("42").connectionState, ConnectionState::connecting);
    EXPECT_FALSE(service->connectedServerId());

    // The form's tests raise it the same way and otherwise never throw.
    EXPECT_THROW(runTask(service->testConnection(server(), "pw")), TrustChallengeException);
    env.engine->setUninitialised(true);
    const auto failed = runTask(service->testConnection(server(), "pw"));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message, QString::fromUtf8(bridge::kNotInitialisedMessage));
}

TEST_F(ConnectionServiceTest, TheListenerKeepsStatesAndTheLastConnectionTime)
{
    env.engine->answer("testConnection", passed());
    env.clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(runTask(service->connect(server(), "pw")));
    ServersContainer::drainEvents();
    EXPECT_EQ(states->state().value("42").connectionState, ConnectionState::connected);
    const ServerModel stored = servers->state().requireValue().at(0);
    EXPECT_EQ(stored.lastConnected->microsecondsSinceEpoch(), 1767323075000000);

    env.engine->answer("testConnection", bridge::ConnectionTestResult{false, "refused", {}, {}, {}});
    EXPECT_FALSE(runTask(service->connect(server(), "pw")));
    ServersContainer::drainEvents();
    EXPECT_EQ(states->state().value("42").errorMessage, QStringLiteral("refused"));
    // A failed attempt keeps the credentials of the last success.
    EXPECT_TRUE(service->isConnected("42"));

    runTask(service->disconnectCurrent());
    ServersContainer::drainEvents();
    EXPECT_EQ(states->state().value("42"),
              (ServerWithState{stored, ConnectionState::disconnected, std::nullopt}));
    events.clear();
    runTask(service->disconnectCurrent());
    EXPECT_TRUE(drainedEvents().isEmpty());
}

TEST_F(ConnectionServiceTest, DeletingTheConnectedServerDisconnectsItFirst)
{
    env.engine->answer("testConnection", passed());
    env.keychain->storePassword("42", "pw");
    ASSERT_TRUE(runTask(service->connect(server(), "pw")));
    runTask(servers->removeServer("42"));
    EXPECT_FALSE(service->connectedServerId());
    EXPECT_THROW(env.container.read(serverConnectionManagerProvider.ref())->credentials(), AppError);
    EXPECT_TRUE(drainedEvents().contains(step(Kind::disconnected)));
    EXPECT_TRUE(servers->state().requireValue().isEmpty());
    EXPECT_TRUE(env.keychain->entries().isEmpty());
}
