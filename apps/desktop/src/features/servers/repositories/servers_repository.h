#pragma once

#include "core/di/provider_container.h"
#include "features/servers/models/server_model.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class Clock;
class KeychainService;
class KeyValueBox;

// A server was saved, but a secret given with it could not be stored.
class SecretNotStoredError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The saved servers could not be read (all or in part).
class ServerReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The saved servers: one JSON text under "servers_list" in the "servers" box,
// the only code that reads or writes it. Secrets go to the credential store,
// never into the box; a server's secrets are written before the list that
// names it and deleted before the list that drops it.
class ServersRepository
{
public:
    ServersRepository(std::shared_ptr<KeyValueBox> box, std::shared_ptr<KeychainService> keychain,
                      std::shared_ptr<const Clock> clock);

    // In stored order. A record that cannot be read is left out (and its
    // text kept aside before the next write); never fails.
    QCoro::Task<QList<ServerModel>> getAllServers();
    QCoro::Task<std::optional<ServerModel>> getServer(QString id);
    // Like getServer, but says "none" only when the whole list was read:
    // a failing box, or a list with unreadable records that lacks the id,
    // raises ServerReadError, so a caller can try again later.
    QCoro::Task<std::optional<ServerModel>> findServer(QString id);
    // Replaces the server with the same id in place, or appends it.
    QCoro::Task<void> saveServer(ServerModel server);
    // The same for several servers, in order, with one write of the list.
    QCoro::Task<void> saveServers(QList<ServerModel> servers);
    // Stores the secrets that are given and not empty, then saves the server.
    // A secret the store refused raises SecretNotStoredError after the save.
    QCoro::Task<void> saveServerWithPassword(ServerModel server, std::optional<QString> password,
                                             std::optional<QString> keyPassphrase);
    QCoro::Task<void> deleteServer(QString id);
    QCoro::Task<void> updateLastConnected(QString id);
    // Every server's secrets (also of unreadable records), then the stored
    // list and any set-aside copy. Throws, keeping the list, when the secrets
    // could not be deleted.
    QCoro::Task<void> clearAll();

    // Where unreadable stored text is kept: "servers_list.unreadable.<ms>".
    static QString unreadableKey(qint64 milliseconds);

private:
    // `unreadable`, when given, receives the number of records (or whole
    // lists) that could not be decoded.
    QList<ServerModel> readServers(int* unreadableCount = nullptr);
    void writeServers(const QList<ServerModel>& servers);
    void keepUnreadable();

    std::shared_ptr<KeyValueBox> m_box;
    std::shared_ptr<KeychainService> m_keychain;
    std::shared_ptr<const Clock> m_clock;
    // The stored text as read when part of it could not be decoded.
    std::optional<nlohmann::ordered_json> m_unreadable;
};

// The one repository of the container; reads the "servers" box that start-up
// opened (fails when it is not open).
extern const Provider<ServersRepository> serversRepositoryProvider;

} // namespace quorvanth
