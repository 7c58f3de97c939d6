/*
 * Keeps the saved servers as one JSON text, so a change reads the whole list, alters it in memory
 * and writes it back. Decoding goes record by record; when something fails, the original text is
 * remembered, and the next write first copies it to a key of its own. Plain reads hide failures
 * behind a shorter or empty list, while findServer and the writing methods let a failing box
 * surface. Secrets take a separate path through the keychain.
 */
#include "features/servers/repositories/servers_repository.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "core/utils/json_depth.h"
#include "core/utils/log_categories.h"
#include "features/servers/repositories/servers_box.h"
#include "shared/services/keychain_service.h"

#include <algorithm>

namespace quorvanth {

namespace {
using Json = nlohmann::ordered_json;

Timestamp now(const Clock& clock)
{
    return Timestamp::fromMicrosecondsSinceEpoch(clock.nowMicros());
}
} // namespace

ServersRepository::ServersRepository(std::shared_ptr<KeyValueBox> box,
                                     std::shared_ptr<KeychainService> keychain,
                                     std::shared_ptr<const Clock> clock)
    : m_box(std::move(box)), m_keychain(std::move(keychain)), m_clock(std::move(clock))
{
}

QString ServersRepository::unreadableKey(qint64 milliseconds)
{
    return QLatin1String(ServersBox::listKey) + QStringLiteral(".unreadable.") +
           QString::number(milliseconds);
}

// Three records of which one is bad give two servers and a count of 1; a text that is no list at
// all gives no servers and also a count of 1. Exceptions from the box itself are not caught here.
QList<ServerModel> ServersRepository::readServers(int* unreadableCount)
{
    const auto stored = m_box->get(QLatin1String(ServersBox::listKey));
    // The count is left untouched on this path, so a caller that passes one sets it to 0 first, as
    // findServer does.
    if (!stored)
        return {};
    QList<ServerModel> servers;
    int unreadable = 0;
    QString firstError;
    try {
        if (!stored->is_string())
            throw ServerDecodeError("the saved servers are not a text");
        const std::string& text = stored->get_ref<const std::string&>();
        // The list's own text is parsed here, past the box's depth check.
        if (jsonNestingDepth(text, KeyValueBox::kMaxNesting) > KeyValueBox::kMaxNesting)
            throw ServerDecodeError("the saved servers nest too deeply");
        const Json list = Json::parse(text);
        if (!list.is_array())
            throw ServerDecodeError("the saved servers are not a list");
        // One bad record must not hide (and, on the next save, wipe) the rest.
        for (const Json& record : list) {
            try {
                servers << ServerModel::fromJson(record);
            } catch (const std::exception& e) {
                if (unreadable++ == 0)
                    firstError = QString::fromUtf8(e.what());
            }
        }
    } catch (const std::exception& e) {
        ++unreadable;
        firstError = QString::fromUtf8(e.what());
    }
    if (unreadableCount)
        *unreadableCount = unreadable;
    // Only the first bad read is remembered and logged; later reads stay quiet until a write or
    // clearAll resets m_unreadable.
    if (unreadable > 0 && !m_unreadable) {
        m_unreadable = *stored;
        qCWarning(qvServers).noquote() << QStringLiteral("%1 saved server record(s) could not be read: %2")
                                              .arg(unreadable)
                                              .arg(firstError);
    }
    return servers;
}

void ServersRepository::keepUnreadable()
{
    if (!m_unreadable)
        return;
    // Only text that still stands unchanged is set aside; anything else was
    // replaced by somebody who read it.
    if (m_box->get(QLatin1String(ServersBox::listKey)) == m_unreadable) {
        // Microseconds to milliseconds: 1700000000123456 becomes 1700000000123.
        const QString key = unreadableKey(m_clock->nowMicros() / 1000);
        m_box->put(key, *m_unreadable);
        qCWarning(qvServers).noquote() << QStringLiteral("Kept the unreadable saved servers under ") + key;
    }
    m_unreadable.reset();
}

void ServersRepository::writeServers(const QList<ServerModel>& servers)
{
    // Has to run before the put below, since it compares and copies the text which that put
    // overwrites. It knows of bad records only from an earlier readServers(), so callers read
    // before they write.
    keepUnreadable();
    Json list = Json::array();
    for (const ServerModel& server : servers)
        list.push_back(server.toJson());
    m_box->putString(QLatin1String(ServersBox::listKey), QString::fromStdString(list.dump()));
}

QCoro::Task<QList<ServerModel>> ServersRepository::getAllServers()
{
    try {
        co_return readServers();
    } catch (...) {
        // A failing box reads as no list, as an unreadable one does.
        qCWarning(qvServers).noquote()
            << QStringLiteral("Could not read the saved servers: ") + exceptionText(std::current_exception());
        co_return QList<ServerModel>{};
    }
}

QCoro::Task<std::optional<ServerModel>> ServersRepository::getServer(QString id)
{
    const QList<ServerModel> servers = co_await getAllServers();
    const auto it =
        std::find_if(servers.cbegin(), servers.cend(), [&](const ServerModel& s) { return s.id == id; });
    if (it == servers.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<std::optional<ServerModel>> ServersRepository::findServer(QString id)
{
    int unreadable = 0;
    QList<ServerModel> servers;
    try {
        // Calls readServers() directly, because getAllServers() would turn a failing box into an
        // empty list and so into a false "none".
        servers = readServers(&unreadable);
    } catch (const std::exception& e) {
        throw ServerReadError(std::string("the saved servers could not be read: ") + e.what());
    }
    const auto it =
        std::find_if(servers.cbegin(), servers.cend(), [&](const ServerModel& s) { return s.id == id; });
    // A match counts even when other records are unreadable; they matter only when the id was not
    // found, as one of them might be it.
    if (it != servers.cend())
        co_return *it;
    if (unreadable > 0)
        throw ServerReadError("the saved servers could not all be read");
    co_return std::nullopt;
}

QCoro::Task<void> ServersRepository::saveServer(ServerModel server)
{
    // Here too a failing box must throw: taken as an empty list, it would lead to a write that
    // drops the other servers. Nothing suspends between this read and the write, so no other
    // coroutine on the thread can change the list in between.
    QList<ServerModel> servers = readServers();
    const auto it =
        std::find_if(servers.begin(), servers.end(), [&](const ServerModel& s) { return s.id == server.id; });
    if (it == servers.end())
        servers << server;
    else
        *it = server;
    writeServers(servers);
    co_return;
}

QCoro::Task<void> ServersRepository::saveServers(QList<ServerModel> changed)
{
    QList<ServerModel> servers = readServers();
    // When an id occurs twice in the input, the later record wins and stays at the position of the
    // first.
    for (const ServerModel& server : changed) {
        const auto it = std::find_if(servers.begin(), servers.end(),
                                     [&](const ServerModel& s) { return s.id == server.id; });
        if (it == servers.end())
            servers << server;
        else
            *it = server;
    }
    writeServers(servers);
    co_return;
}

QCoro::Task<void> ServersRepository::saveServerWithPassword(ServerModel server,
                                                            std::optional<QString> password,
                                                            std::optional<QString> keyPassphrase)
{
    // Refusals are collected, not raised at once, so the second secret is still tried and the
    // server still saved. With both refused the text reads "password and key passphrase". An
    // absent or empty secret makes no keychain call, so it does not clear a stored one.
    QStringList refused;
    if (password && !password->isEmpty() && !co_await m_keychain->storePassword(server.id, *password))
        refused << QStringLiteral("password");
    if (keyPassphrase && !keyPassphrase->isEmpty() &&
        !co_await m_keychain->storeKeyPassphrase(server.id, *keyPassphrase))
        refused << QStringLiteral("key passphrase");
    co_await saveServer(server);
    if (!refused.isEmpty())
        throw SecretNotStoredError(
            QStringLiteral("The server \"%1\" was saved, but its %2 could not be stored")
                .arg(server.name, refused.join(QStringLiteral(" and ")))
                .toStdString());
}

QCoro::Task<void> ServersRepository::deleteServer(QString id)
{
    co_await m_keychain->deleteAllCredentials(id);
    // Read only after the keychain call, so changes saved while that was suspended are kept.
    QList<ServerModel> servers = readServers();
    servers.removeIf([&](const ServerModel& s) { return s.id == id; });
    writeServers(servers);
}

QCoro::Task<void> ServersRepository::updateLastConnected(QString id)
{
    auto server = co_await getServer(id);
    // An unknown id ends quietly here; going on to saveServer() would need a record to append.
    if (!server)
        co_return;
    server->lastConnected = now(*m_clock);
    server->updatedAt = now(*m_clock);
    co_await saveServer(*server);
}

QCoro::Task<void> ServersRepository::clearAll()
{
    QStringList ids;
    for (const ServerModel& server : readServers())
        ids << server.id;
    // Also the secrets of records that could not be read.
    co_await m_keychain->deleteAllServerSecrets(ids);
    // Clearing is meant to leave nothing of the list behind, set-aside
    // copies included (another user may sign in next).
    m_unreadable.reset();
    // Key for 0 is "servers_list.unreadable.0"; without its last character it is the prefix shared
    // by the set-aside copies, whatever their time.
    const QString setAside = unreadableKey(0).chopped(1);
    for (const QString& key : m_box->keys()) {
        if (key.startsWith(setAside))
            m_box->remove(key);
    }
    m_box->remove(QLatin1String(ServersBox::listKey));
}

const Provider<ServersRepository>
    serversRepositoryProvider("serversRepositoryProvider", [](ProviderContainer& c) {
        auto store = c.read(boxStoreProvider.ref());
        // The box that start-up opened; box() throws when it is not open.
        KeyValueBox& box = store->box(QLatin1String(ServersBox::name));
        // This pointer refers to the box but shares ownership of the store, so the store stays
        // alive as long as the repository uses its box.
        return std::make_shared<ServersRepository>(std::shared_ptr<KeyValueBox>(store, &box),
                                                   c.read(keychainServiceProvider.ref()),
                                                   c.read(clockProvider.ref()));
    });

} // namespace quorvanth
