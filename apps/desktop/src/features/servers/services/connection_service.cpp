/*
 * Tests a login through the engine and, when connecting, makes the server current in the manager
 * once the test has passed. Progress and failures go out as events over one queued signal, while a
 * trust challenge leaves as an exception for the caller to settle. The form's tests share runTest
 * with connecting but send no events and leave the manager alone. The provider at the end adds the
 * service's own listener, which turns events into per-server states and the last-connected time.
 */
#include "features/servers/services/connection_service.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/utils/log_categories.h"
#include "features/servers/models/server_model.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/server_credentials.h"

#include "bridge_generated/engine_lib_api.h"

#include <QPointer>

namespace quorvanth {

namespace {

// A failed login test by the engine's code, about the server's host.
AppError loginTestFailure(const ServerModel& server, const bridge::ConnectionTestResult& result)
{
    // The host becomes the subject and the engine's trimmed message the server text, the parts
    // that sendFailure and formTest take out again.
    return AppError(AppError::codeOf(result.code.value_or(QString())), server.host, result.message.trimmed());
}

} // namespace

ConnectionService::ConnectionService(std::shared_ptr<ServerConnectionManager> manager,
                                     std::shared_ptr<bridge::EngineLibApi> engine, QObject* parent)
    : QObject(parent), m_manager(std::move(manager)), m_engine(std::move(engine))
{
}

QMetaObject::Connection ConnectionService::listen(QObject* context,
                                                  std::function<void(const ConnectionEvent&)> listener)
{
    // Queued: a listener hears an event only after the call that sent it
    // (and whatever its answer resumes) has run.
    return QObject::connect(this, &ConnectionService::eventSent, context, std::move(listener),
                            Qt::QueuedConnection);
}

void ConnectionService::send(ConnectionEvent::Kind kind, const QString& serverId)
{
    // The failure fields stay neutral for these kinds; sendFailure fills them for an error.
    Q_EMIT eventSent(ConnectionEvent{kind, serverId, ErrorCode::unknown, {}, {}});
}

void ConnectionService::sendFailure(const QString& serverId, const AppError& failure)
{
    Q_EMIT eventSent(ConnectionEvent{ConnectionEvent::Kind::error, serverId, failure.code(),
                                     failure.subject(), failure.serverText()});
}

// Not a coroutine: it hands the engine's task straight to the caller. Both callers await it at
// once and hold the arguments in their own frames, which keeps the references valid while the test
// runs.
QCoro::Task<bridge::ConnectionTestResult> ConnectionService::runTest(const ServerModel& server,
                                                                     const QString& password, bool useKey,
                                                                     const QString& keyPath,
                                                                     std::optional<QString> passphrase)
{
    if (useKey)
        return m_engine->testConnectionWithKey(server.host, server.port, server.username, keyPath,
                                               std::move(passphrase));
    // These credentials carry no key, so a key login that falls back to its password is tested
    // like a plain password login.
    return m_engine->testConnection(connectionArgsOf(passwordCredentials(server, password)));
}

// The arguments are taken by value because the coroutine outlives the call that starts it. After
// the connecting event it ends in one of three ways: a connected event and true, an error event
// and false, or a TrustChallengeException without a further event.
QCoro::Task<bool> ConnectionService::connect(ServerModel server, QString password)
{
    qCInfo(qvServers).noquote()
        << QStringLiteral("Connecting to %1 (%2)").arg(server.name, server.connectionString());
    // Sent before the first step that can fail, so listeners see connecting ahead of the outcome.
    send(ConnectionEvent::Kind::connecting, server.id);
    const bool keyLogin = server.authMethod == AuthMethod::privateKey;
    const std::optional<QString> keyPath = loginKeyPath(server);

    std::exception_ptr failure;
    try {
        // loginKeyPath also answers none for a path of blanks, so such a key login stops here,
        // before the keychain or the engine is asked.
        if (keyLogin && !keyPath) {
            sendFailure(server.id, AppError(ErrorCode::keyFileMissing, server.host, {}));
            qCWarning(qvServers).noquote()
                << QStringLiteral("Cannot connect to %1: key login without a key file").arg(server.name);
            co_return false;
        }
        // A path is present only for a key login. So key login with a file over SFTP gives true,
        // the same login over another protocol gives false and uses the password, and a password
        // login gives false without the warning below.
        const bool useKey = keyPath.has_value() && server.protocol == Protocol::sftp;
        if (keyLogin && !useKey)
            qCWarning(qvServers).noquote()
                << QStringLiteral("Private key auth is only supported for SFTP; using password for %1")
                       .arg(server.name);
        std::optional<QString> passphrase;
        // The keychain is asked for a passphrase only when the key will really be used.
        if (useKey)
            passphrase = co_await m_manager->resolveKeyPassphrase(server.id);
        const QString keyFile = keyPath.value_or(QString());
        const bridge::ConnectionTestResult result =
            co_await runTest(server, password, useKey, keyFile, std::move(passphrase));
        if (!result.success) {
            // A failed test is either a question about the server's identity, which the user can
            // answer, or a plain failure, which becomes an error event.
            const auto challenge = TrustChallenge::fromParts(result.code, result.details);
            if (!challenge) {
                const AppError failed = loginTestFailure(server, result);
                sendFailure(server.id, failed);
                qCWarning(qvServers).noquote()
                    << QStringLiteral("Connection test failed: ") + failed.logText();
                co_return false;
            }
            qCInfo(qvServers).noquote()
                << QStringLiteral("Connection needs a trust decision: ") + result.code.value_or(QString());
            // Passes through the first handler below unchanged, so the caller gets the challenge
            // together with the engine's message.
            throw TrustChallengeException(*challenge, result.message);
        }
        // The manager gets no password from here: it reads the stored secrets itself, and the
        // password argument serves the test alone.
        co_await m_manager->connect(server);
        // Sent after the await, so a keychain read that throws yields an error event and no
        // connected event.
        send(ConnectionEvent::Kind::connected, server.id);
        qCInfo(qvServers).noquote() << QStringLiteral("Connected to %1 (latency: %2ms)")
                                           .arg(server.name, result.latencyMs
                                                                 ? QString::number(*result.latencyMs)
                                                                 : QStringLiteral("null"));
        co_return true;
    } catch (const TrustChallengeException&) {
        // This handler must stand before the catch-all, which would turn the challenge into an
        // ordinary error event and false.
        throw;
    } catch (...) {
        // Kept so that the report below runs outside the handler. Success and the early returns
        // have left the function before that point.
        failure = std::current_exception();
    }
    const AppError failed = AppError::from(failure, ErrorSubject{{}, server.host});
    qCCritical(qvServers).nospace().noquote()
        << QStringLiteral("Failed to connect to ") + server.name << ": " << failed.logText();
    sendFailure(server.id, failed);
    co_return false;
}

QCoro::Task<ConnectionTestResult> ConnectionService::testConnection(ServerModel server, QString password)
{
    qCInfo(qvServers).noquote()
        << QStringLiteral("Testing connection to %1:%2").arg(server.host).arg(server.port);
    // The password variant leaves the key path empty, since runTest reads it only when useKey is
    // true.
    co_return co_await formTest(server, password, false, {}, std::nullopt);
}

QCoro::Task<ConnectionTestResult> ConnectionService::testConnectionWithKey(ServerModel server,
                                                                           QString keyPath,
                                                                           std::optional<QString> passphrase)
{
    qCInfo(qvServers).noquote()
        << QStringLiteral("Testing SSH key connection to %1:%2").arg(server.host).arg(server.port);
    // The password stays empty here because runTest does not read it for a key login.
    co_return co_await formTest(server, {}, true, keyPath, std::move(passphrase));
}

QCoro::Task<ConnectionTestResult> ConnectionService::formTest(ServerModel server, QString password,
                                                              bool useKey, QString keyPath,
                                                              std::optional<QString> passphrase)
{
    try {
        const auto result = co_await runTest(server, password, useKey, keyPath, std::move(passphrase));
        if (!result.success) {
            // Checked before the result is built, so a challenge reaches the form as an exception
            // and not as a failed test.
            if (const auto challenge = TrustChallenge::fromParts(result.code, result.details))
                throw TrustChallengeException(*challenge, result.message);
        }
        if (result.success)
            co_return ConnectionTestResult{true, result.message, ErrorCode::unknown, {}};
        const AppError failed = loginTestFailure(server, result);
        // Has the same shape as the answer for a thrown error below, so the form handles a refused
        // login and a broken call alike.
        co_return ConnectionTestResult{false, failed.serverText(), failed.code(), failed.subject()};
    } catch (const TrustChallengeException&) {
        throw;
    } catch (...) {
        const AppError failed = AppError::from(std::current_exception(), ErrorSubject{{}, server.host});
        co_return ConnectionTestResult{false, failed.serverText(), failed.code(), failed.subject()};
    }
}

// Errors are logged and not passed on, so awaiting this does not throw them. If the manager
// throws, the disconnected event is not sent.
QCoro::Task<void> ConnectionService::disconnect(QString serverId)
{
    try {
        qCInfo(qvServers).noquote() << QStringLiteral("Disconnecting from server ") + serverId;
        m_manager->disconnect();
        send(ConnectionEvent::Kind::disconnected, serverId);
        qCInfo(qvServers).noquote() << QStringLiteral("Disconnected from server ") + serverId;
    } catch (...) {
        qCCritical(qvServers).nospace().noquote() << QStringLiteral("Error disconnecting from ") + serverId
                                                  << ": " << exceptionText(std::current_exception());
    }
    // Nothing is awaited above; this statement is what makes the function a coroutine that can
    // answer a Task.
    co_return;
}

QCoro::Task<void> ConnectionService::disconnectCurrent()
{
    // The id is a copy, so it stays valid while disconnect clears the state it was read from. With
    // no current server nothing happens and no event is sent.
    if (const auto id = connectedServerId())
        co_await disconnect(*id);
}

bool ConnectionService::isConnected(const QString& serverId) const
{
    return m_manager->isConnectedTo(serverId);
}

std::optional<QString> ConnectionService::connectedServerId() const
{
    // The manager's state is the one record of the current server; the service keeps no copy that
    // could drift from it.
    return m_manager->currentServerId();
}

const Provider<ConnectionService>
    connectionServiceProvider("connectionServiceProvider", [](ProviderContainer& c) {
        auto service = std::make_shared<ConnectionService>(c.read(serverConnectionManagerProvider.ref()),
                                                           c.read(engineApiProvider.ref()));
        // The states and the server list are read at each event, not kept.
        QPointer<ProviderContainer> container(&c);
        // The service is its own context, so the listener ends with it. The lambda holds no shared
        // pointer to the service, which would keep it alive forever.
        service->listen(service.get(), [container](const ConnectionEvent& event) {
            // Events are queued, so one may arrive after the container has gone; it is then
            // dropped.
            if (!container)
                return;
            auto states = container->read(serverConnectionStatesProvider.ref());
            switch (event.kind) {
            case ConnectionEvent::Kind::connecting:
                states->setConnectionState(event.serverId, ConnectionState::connecting);
                break;
            case ConnectionEvent::Kind::connected:
                states->setConnectionState(event.serverId, ConnectionState::connected);
                // Started, not awaited; the task keeps the list alive until done.
                [](std::shared_ptr<ServersNotifier> servers, QString id) -> QCoro::Task<void> {
                    // The list and the id come in as parameters, which live in the coroutine's
                    // frame. Captures would belong to the temporary lambda and be gone after the
                    // first suspension.
                    try {
                        co_await servers->updateLastConnected(id);
                    } catch (...) {
                        // The next change or reload shows the stored list.
                    }
                }(container->read(serversProvider.ref()), event.serverId);
                break;
            case ConnectionEvent::Kind::disconnected:
                states->setConnectionState(event.serverId, ConnectionState::disconnected);
                break;
            case ConnectionEvent::Kind::error:
                // The event carries only the parts of a failure; the user's text is put together
                // here, on delivery.
                states->setConnectionState(
                    event.serverId, ConnectionState::error,
                    failureText(interfaceTexts(), event.failure, event.subject, event.detail));
                break;
            }
        });
        return service;
    });

} // namespace quorvanth
