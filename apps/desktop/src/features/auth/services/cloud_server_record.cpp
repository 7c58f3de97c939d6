/*
 * Converts servers to and from the JSON records exchanged with the account, and merges two server
 * lists by id. On the way out, payload builds the object meant for sealing and fromServer builds
 * the record around the sealed text; on the way back, toServer needs both the record and the
 * opened payload. Encryption happens outside these functions, which work on their arguments alone.
 * Unreadable descriptive fields fall back to defaults, but a port out of range throws and a
 * contradicting plain copy yields no server.
 */
#include "features/auth/services/cloud_server_record.h"

#include <QHash>
#include <QRegularExpression>

#include <climits>
#include <optional>
#include <stdexcept>

namespace quorvanth::cloud_record {

namespace {

Json textOrNull(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json timeOrNull(const std::optional<Timestamp>& value)
{
    return value ? Json(value->toIso8601String().toStdString()) : Json(nullptr);
}

// A non-object, a missing member and a null member all give nullptr, so callers treat them alike.
// The pointer leads into the object and is valid only while that object lives unchanged.
const Json* find(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> textOf(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> member(const Json& record, const char* name)
{
    const auto it = record.find(name);
    return it == record.end() ? std::nullopt : textOf(&*it);
}

std::optional<Timestamp> timeMember(const Json& record, const char* name)
{
    const std::optional<QString> text = member(record, name);
    return text ? Timestamp::parse(*text) : std::nullopt;
}

// Case is ignored, and a missing, non-text or unknown name counts as SFTP. toServer reads the
// payload and the plain copy through this same function, so "FTPS" and "ftps" agree.
Protocol protocolOf(const Json* value)
{
    const QString name = textOf(value).value_or(QString()).toLower();
    if (name == QLatin1String("ftps"))
        return Protocol::ftps;
    if (name == QLatin1String("ftp"))
        return Protocol::ftp;
    return Protocol::sftp;
}

// Each name is accepted with or without its underscore once lowercased, so "privateKey" equals
// "private_key". Anything else, a missing value included, means password.
AuthMethod authMethodOf(const Json* value)
{
    const QString name = textOf(value).value_or(QString()).toLower();
    if (name == QLatin1String("privatekey") || name == QLatin1String("private_key"))
        return AuthMethod::privateKey;
    if (name == QLatin1String("keyboardinteractive") || name == QLatin1String("keyboard_interactive"))
        return AuthMethod::keyboardInteractive;
    return AuthMethod::password;
}

// A JSON integer that fits an int, read without wrapping (an unsigned
// 4294967318 is not 22); none otherwise.
std::optional<int> intOf(const Json& value)
{
    // This test has to come first, because is_number_integer is also true for unsigned values.
    // Read as signed, 18446744073709551615 would become -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        if (n <= static_cast<unsigned long long>(INT_MAX))
            return int(n);
    } else if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        if (n >= INT_MIN && n <= INT_MAX)
            return int(n);
    }
    return std::nullopt;
}

// A port the record names, as an integer or as digits; 22 when it names none
// readable. A named port outside 1-65535 (or outside int) refuses the record.
int portOf(const Json* value)
{
    // A number with a fraction, such as 22.5, is not an integer here and ends at the default of
    // 22, whereas an integer 0 or 70000 throws.
    if (value && value->is_number_integer()) {
        const std::optional<int> port = intOf(*value);
        if (port && *port >= 1 && *port <= 65535)
            return *port;
        throw std::invalid_argument("the record's port is not 1-65535");
    }
    if (value && value->is_string()) {
        const QString digits = QString::fromStdString(value->get<std::string>()).trimmed();
        bool ok = false;
        const qlonglong port = digits.toLongLong(&ok, 10);
        if (ok && port >= 1 && port <= 65535)
            return int(port);
        // Conversion also fails for digits too long for 64 bits, so the pattern separates a number
        // out of range, which throws, from text such as "ssh" or "", which falls through to 22.
        static const QRegularExpression kInteger(QStringLiteral("^[+-]?[0-9]+$"));
        if (kInteger.match(digits).hasMatch())
            throw std::invalid_argument("the record's port is not 1-65535");
    }
    return 22;
}

// The time merge compares by: a server never updated counts from its creation, and one with
// neither time has none.
std::optional<Timestamp> timeOf(const ServerModel& s)
{
    return s.updatedAt ? s.updatedAt : s.createdAt;
}

} // namespace

// The secrets come from the arguments, not from the model. Absent values are written as null, so
// the set of members is the same for every server.
Json payload(const ServerModel& server, const std::optional<QString>& password,
             const std::optional<QString>& keyPassphrase)
{
    Json json = Json::object();
    json["uuid"] = server.id.toStdString();
    json["username"] = server.username.toStdString();
    json["auth_method"] = authMethodName(server.authMethod).toStdString();
    json["password"] = textOrNull(password);
    json["private_key_path"] = textOrNull(server.privateKeyPath);
    json["key_passphrase"] = textOrNull(keyPassphrase);
    json["notes"] = textOrNull(server.notes);
    json["host"] = server.host.toStdString();
    json["port"] = server.port;
    json["protocol"] = protocolName(server.protocol).toStdString();
    return json;
}

Json fromServer(const ServerModel& server, const std::optional<QString>& encryptedData)
{
    Json json = Json::object();
    json["uuid"] = server.id.toStdString();
    json["name"] = server.name.toStdString();
    json["protocol"] = protocolName(server.protocol).toStdString();
    json["last_path"] = textOrNull(server.lastPath);
    json["last_connected"] = timeOrNull(server.lastConnected);
    json["is_favorite"] = server.isFavorite;
    json["color"] = textOrNull(server.color);
    json["connection_timeout"] = server.connectionTimeout;
    json["auto_reconnect"] = server.autoReconnect;
    json["local_sync_folder"] = textOrNull(server.localSyncFolder);
    json["remote_sync_folder"] = textOrNull(server.remoteSyncFolder);
    json["created_at"] = timeOrNull(server.createdAt);
    json["updated_at"] = timeOrNull(server.updatedAt);
    json["encrypted_data"] = textOrNull(encryptedData);
    // The test is on presence, so even an empty sealed text keeps these details out of the clear.
    // The protocol above is written in both cases, which is why toServer compares it too.
    if (!encryptedData) {
        json["host"] = server.host.toStdString();
        json["port"] = server.port;
        json["username"] = server.username.toStdString();
        json["auth_method"] = authMethodName(server.authMethod).toStdString();
        json["private_key_path"] = textOrNull(server.privateKeyPath);
        json["notes"] = textOrNull(server.notes);
    }
    return json;
}

std::optional<QString> idOf(const Json& record)
{
    if (!record.is_object())
        return std::nullopt;
    // An unusable "uuid" does not end the search: {"uuid": "", "id": 7} gives "7".
    for (const char* name : {"uuid", "id"}) {
        const auto it = record.find(name);
        if (it == record.end())
            continue;
        if (it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
        if (it->is_number_integer())
            return QString::number(it->get<long long>());
    }
    return std::nullopt;
}

std::optional<CloudServer> toServer(const Json& record, const Json& payloadJson)
{
    if (!record.is_object() || !payloadJson.is_object())
        return std::nullopt;
    CloudServer out;
    ServerModel& s = out.server;
    // A record without a usable id is still read, with an empty id.
    s.id = idOf(record).value_or(QString());
    s.name = member(record, "name").value_or(QStringLiteral("Unknown"));
    s.protocol = protocolOf(find(payloadJson, "protocol"));
    s.host = textOf(find(payloadJson, "host")).value_or(QString());
    s.port = portOf(find(payloadJson, "port"));
    s.username = textOf(find(payloadJson, "username")).value_or(QString());
    s.authMethod = authMethodOf(find(payloadJson, "auth_method"));
    s.privateKeyPath = textOf(find(payloadJson, "private_key_path"));
    // The passphrase stays out of the model; it is handed over in CloudServer beside the password.
    s.privateKeyPassphrase = std::nullopt;
    s.notes = textOf(find(payloadJson, "notes"));

    // The plain copies the record may carry must say the same.
    const Json* plain = nullptr;
    // An absent or null copy passes, since find gives nullptr for it. A present one is read like
    // the payload's value, defaults included: port "22" matches 22, while 2222 against a payload
    // without a port (22) is refused. A host or user name that is not text never matches. portOf
    // can also throw here for the plain copy.
    if ((plain = find(record, "protocol")) && protocolOf(plain) != s.protocol)
        return std::nullopt;
    if ((plain = find(record, "host")) && textOf(plain) != s.host)
        return std::nullopt;
    if ((plain = find(record, "port")) && portOf(plain) != s.port)
        return std::nullopt;
    if ((plain = find(record, "username")) && textOf(plain) != s.username)
        return std::nullopt;
    if ((plain = find(record, "auth_method")) && authMethodOf(plain) != s.authMethod)
        return std::nullopt;
    if ((plain = find(record, "private_key_path")) && textOf(plain) != s.privateKeyPath)
        return std::nullopt;

    s.lastPath = member(record, "last_path");
    s.lastConnected = timeMember(record, "last_connected");
    // Both true and the number 1 mean favourite; any other value that is present means not. Only
    // an absent member leaves the model's default.
    if (const auto fav = record.find("is_favorite"); fav != record.end())
        s.isFavorite =
            (fav->is_boolean() && fav->get<bool>()) || (fav->is_number() && fav->get<double>() == 1);
    s.color = member(record, "color");
    // A value that is no integer or does not fit an int leaves the model's default timeout.
    if (const auto t = record.find("connection_timeout"); t != record.end()) {
        if (const std::optional<int> seconds = intOf(*t))
            s.connectionTimeout = *seconds;
    }
    if (const auto r = record.find("auto_reconnect"); r != record.end() && r->is_boolean())
        s.autoReconnect = r->get<bool>();
    s.localSyncFolder = member(record, "local_sync_folder");
    s.remoteSyncFolder = member(record, "remote_sync_folder");
    s.createdAt = timeMember(record, "created_at");
    s.updatedAt = timeMember(record, "updated_at");
    out.password = member(payloadJson, "password");
    out.keyPassphrase = member(payloadJson, "key_passphrase");
    return out;
}

MergeResult merge(const QList<ServerModel>& local, const QList<ServerModel>& cloud)
{
    MergeResult result;
    result.servers = local;
    // Maps each id to its position in the result, sparing a search per cloud server. If local ids
    // repeat, the last position is kept and the earlier entries stay untouched.
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < result.servers.size(); ++i)
        index.insert(result.servers[i].id, i);
    for (qsizetype c = 0; c < cloud.size(); ++c) {
        const ServerModel& incoming = cloud[c];
        const auto at = index.constFind(incoming.id);
        if (at == index.constEnd()) {
            // The size before the append is the new entry's position: with three servers present,
            // the next gets 3. Indexing it makes a later cloud duplicate compete with this entry
            // instead of being added again.
            index.insert(incoming.id, result.servers.size());
            result.servers.append(incoming);
            result.cloudWon.insert(incoming.id, c);
            continue;
        }
        ServerModel& present = result.servers[*at];
        bool cloudWins = false;
        // An entry without a host gives way whatever its time, so a newer but incomplete local
        // copy cannot hold back a usable one.
        if (present.host.isEmpty() && !incoming.host.isEmpty()) {
            cloudWins = true;
        } else {
            const auto cloudTime = timeOf(incoming);
            const auto localTime = timeOf(present);
            // The comparison is strict: local 10:00 loses to cloud 10:05, but stays against cloud
            // 10:00.
            cloudWins = cloudTime && (!localTime || localTime->isBefore(*cloudTime));
        }
        if (cloudWins) {
            // Overwriting in place keeps the local order and the indexed positions valid. For a
            // repeated cloud id, the later winner also replaces the position in cloudWon, so it
            // matches the kept version.
            present = incoming;
            result.cloudWon.insert(incoming.id, c);
        }
    }
    return result;
}

} // namespace quorvanth::cloud_record
