#pragma once

#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "shared/models/server_connection_credentials.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <optional>

namespace quorvanth {

class KeychainService;
struct ServerModel;

// Holds the credentials of the one current server, or none.
class ServerConnectionManager : public StateNotifier<std::optional<ServerConnectionCredentials>>
{
    Q_OBJECT
public:
    explicit ServerConnectionManager(std::shared_ptr<KeychainService> keychain, QObject* parent = nullptr);

    // Reads the server's secrets and makes it the current server.
    QCoro::Task<void> connect(ServerModel server);
    void disconnect();
    // Throws the not-connected AppError when none.
    ServerConnectionCredentials credentials() const;
    std::optional<QString> currentServerId() const;
    bool isConnectedTo(const QString& serverId) const;
    QCoro::Task<std::optional<QString>> resolveKeyPassphrase(QString serverId);

private:
    std::shared_ptr<KeychainService> m_keychain;
};

extern const Provider<ServerConnectionManager> serverConnectionManagerProvider;

} // namespace quorvanth
