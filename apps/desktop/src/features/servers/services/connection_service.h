#pragma once

#include "core/di/provider_container.h"
#include "core/errors/app_error.h"

#include "bridge_generated/records.h"

#include <QCoro/QCoroTask>

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class ServerConnectionManager;
struct ServerModel;

// One step of a connection, announced to every listener.
struct ConnectionEvent
{
    enum class Kind
    {
        connecting,
        connected,
        disconnected,
        error
    };
    Kind kind = Kind::connecting;
    QString serverId;
    // For `error`: what failed, by kind (failureText makes the user's text
    // of it), the server's host, and the engine's or the system's own text.
    ErrorCode failure = ErrorCode::unknown;
    QString subject;
    QString detail;

    bool operator==(const ConnectionEvent&) const = default;
};

// The service's outcome of a login test (not the engine's record): a failure
// by kind, with the server's host and the engine's own text.
struct ConnectionTestResult
{
    bool success = false;
    QString message;
    ErrorCode failure = ErrorCode::unknown;
    QString subject;
};

// A failed login test as the server form reports it.
class ConnectionTestFailure : public std::runtime_error
{
public:
    explicit ConnectionTestFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The single front through which the views connect to a saved server, test a
// login and disconnect. Connecting runs the engine's login test and, when it
// passes, hands the server's credentials to ServerConnectionManager. An
// identity that needs the user's decision raises TrustChallengeException.
class ConnectionService : public QObject
{
    Q_OBJECT
public:
    ConnectionService(std::shared_ptr<ServerConnectionManager> manager,
                      std::shared_ptr<bridge::EngineLibApi> engine, QObject* parent = nullptr);

    // Answers whether the server is now connected; every failure but a trust
    // challenge becomes an error event and false.
    QCoro::Task<bool> connect(ServerModel server, QString password);
    QCoro::Task<ConnectionTestResult> testConnection(ServerModel server, QString password);
    QCoro::Task<ConnectionTestResult> testConnectionWithKey(ServerModel server, QString keyPath,
                                                            std::optional<QString> passphrase);
    QCoro::Task<void> disconnect(QString serverId);
    QCoro::Task<void> disconnectCurrent();
    bool isConnected(const QString& serverId) const;
    std::optional<QString> connectedServerId() const;

    // Delivers every later event to `listener` while `context` lives: after
    // the call that sent it has run, in sending order.
    QMetaObject::Connection listen(QObject* context, std::function<void(const ConnectionEvent&)> listener);

Q_SIGNALS:
    void eventSent(const quorvanth::ConnectionEvent& event);

private:
    void send(ConnectionEvent::Kind kind, const QString& serverId);
    void sendFailure(const QString& serverId, const AppError& failure);
    // The form's test: no events, the manager untouched, only a trust
    // challenge raised.
    QCoro::Task<ConnectionTestResult> formTest(ServerModel server, QString password, bool useKey,
                                               QString keyPath, std::optional<QString> passphrase);
    QCoro::Task<bridge::ConnectionTestResult> runTest(const ServerModel& server, const QString& password,
                                                      bool useKey, const QString& keyPath,
                                                      std::optional<QString> passphrase);
    std::shared_ptr<ServerConnectionManager> m_manager;
    std::shared_ptr<bridge::EngineLibApi> m_engine;
};

// Kept for the life of the container; its own listener keeps the per-server
// connection states and the last-connection times.
extern const Provider<ConnectionService> connectionServiceProvider;

} // namespace quorvanth

Q_DECLARE_METATYPE(quorvanth::ConnectionEvent)
