/*
 * Creates server records and converts them to JSON, back from JSON and to readable text.
 * fromJson() checks the fields as it reads them and gives up at the first bad one, so a caller
 * gets a whole model or none. Reading and writing share three name tables, in which a name's
 * position stands for the enum value. toJson() leaves out the key passphrase although fromJson()
 * accepts one, so it does not survive saving and loading. The hash is built on the same JSON form.
 */
#include "features/servers/models/server_model.h"

#include "core/utils/clock.h"
#include "core/utils/json_fields.h"

#include <QHash>

#include <array>
#include <cmath>
#include <limits>

namespace quorvanth {

namespace {

using Json = ServerModel::Json;

// The helpers below count on fail() not returning: some use the iterator right after it, and
// truncatedInt() has no return value behind it.
constexpr JsonFieldReader<ServerDecodeError> kFields("server");

// The order in these tables must match the order of the enum values, because both directions
// convert by index.
constexpr std::array<const char*, 3> kProtocols{"sftp", "ftps", "ftp"};
constexpr std::array<const char*, 3> kAuthMethods{"password", "privateKey", "keyboardInteractive"};
constexpr std::array<const char*, 4> kStates{"disconnected", "connecting", "connected", "error"};

// Searches the table and turns the index of the match into the enum value. The comparison is
// exact: "ftps" gives index 1, while "FTPS" is refused as unknown.
template <class E, size_t N>
E enumFromName(const Json& json, const char* key, const std::array<const char*, N>& names)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        kFields.fail(key, "is missing or not a text");
    const std::string value = it->get<std::string>();
    for (size_t i = 0; i < N; ++i) {
        if (value == names[i])
            return static_cast<E>(i);
    }
    throw ServerDecodeError(std::string("server: unknown ") + key + " \"" + value + "\"");
}

// A number truncated toward zero (22.0 reads as 22); out-of-range and
// non-finite numbers are refused rather than wrapped.
int truncatedInt(const Json& value, const char* key)
{
    // This test has to come first, because is_number_integer() is true for unsigned numbers as
    // well.
    if (value.is_number_unsigned()) {
        // Read as unsigned: 18446744073709551615 must not wrap to -1.
        const auto v = value.get<unsigned long long>();
        if (v <= static_cast<unsigned long long>(std::numeric_limits<int>::max()))
            return int(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
    } else if (value.is_number()) {
        // Truncating before the range test lets 2147483647.5 pass as 2147483647, while 1e10 falls
        // through to fail(). The test must precede int(v), since converting a double that does not
        // fit is undefined behaviour.
        const double v = std::trunc(value.get<double>());
        if (std::isfinite(v) && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
    }
    kFields.fail(key, "is not a number in range");
}

int requiredInt(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end())
        kFields.fail(key, "is missing");
    return truncatedInt(*it, key);
}

// Only a missing or null value gives the fallback. A text or a number out of range is still an
// error, so damaged data is not silently replaced.
int intOr(const Json& json, const char* key, int fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    return truncatedInt(*it, key);
}

using json_fields::show;
using json_fields::textOrNull;
using json_fields::timeOrNull;

} // namespace

// The same names are written by toJson() and looked up by enumFromName(), so renaming a table
// entry makes servers stored under the old name unreadable.
QString protocolName(Protocol protocol)
{
    return QLatin1String(kProtocols[size_t(protocol)]);
}
QString authMethodName(AuthMethod method)
{
    return QLatin1String(kAuthMethods[size_t(method)]);
}
QString connectionStateName(ConnectionState state)
{
    return QLatin1String(kStates[size_t(state)]);
}
// Adds the type in front of the stored name, as in "Protocol.sftp"; ServerModel::toString() uses
// this form.
QString toString(Protocol protocol)
{
    return QStringLiteral("Protocol.") + protocolName(protocol);
}
QString toString(AuthMethod method)
{
    return QStringLiteral("AuthMethod.") + authMethodName(method);
}
QString toString(ConnectionState state)
{
    return QStringLiteral("ConnectionState.") + connectionStateName(state);
}

// Fields not set here keep the defaults of ServerModel.
ServerModel ServerModel::create(const Clock& clock, AuthMethod authMethod, QString host, QString name,
                                int port, Protocol protocol, QString username)
{
    ServerModel server;
    // The id is the current time in whole milliseconds: 1700000000123456 microseconds give
    // "1700000000123".
    server.id = QString::number(clock.nowMicros() / 1000);
    server.name = std::move(name);
    server.protocol = protocol;
    server.host = std::move(host);
    server.port = port;
    server.username = std::move(username);
    server.authMethod = authMethod;
    server.createdAt = Timestamp::fromMicrosecondsSinceEpoch(clock.nowMicros());
    server.updatedAt = Timestamp::fromMicrosecondsSinceEpoch(clock.nowMicros());
    return server;
}

QString ServerModel::connectionString() const
{
    return QStringLiteral("%1://%2@%3:%4").arg(protocolName(protocol), username, host).arg(port);
}

// The keys must stay the same as those read in fromJson(). Enums are stored by name, so the file
// does not depend on their numeric values.
ServerModel::Json ServerModel::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["protocol"] = kProtocols[size_t(protocol)];
    json["host"] = host.toStdString();
    json["port"] = port;
    json["username"] = username.toStdString();
    json["authMethod"] = kAuthMethods[size_t(authMethod)];
    json["privateKeyPath"] = textOrNull(privateKeyPath);
    // privateKeyPassphrase: never written.
    json["lastPath"] = textOrNull(lastPath);
    json["lastConnected"] = timeOrNull(lastConnected);
    json["isFavorite"] = isFavorite;
    json["color"] = textOrNull(color);
    json["notes"] = textOrNull(notes);
    json["connectionTimeout"] = connectionTimeout;
    json["autoReconnect"] = autoReconnect;
    json["localSyncFolder"] = textOrNull(localSyncFolder);
    json["remoteSyncFolder"] = textOrNull(remoteSyncFolder);
    json["createdAt"] = timeOrNull(createdAt);
    json["updatedAt"] = timeOrNull(updatedAt);
    return json;
}

ServerModel ServerModel::fromJson(const Json& json)
{
    if (!json.is_object())
        throw ServerDecodeError(std::string("server: expected an object, got ") + json.type_name());
    ServerModel s;
    s.id = kFields.requiredText(json, "id");
    s.name = kFields.requiredText(json, "name");
    s.protocol = enumFromName<Protocol>(json, "protocol", kProtocols);
    s.host = kFields.requiredText(json, "host");
    s.port = requiredInt(json, "port");
    // The number is already truncated at this point: 0.9 has become 0 and is refused, while
    // 65535.9 passes as 65535.
    if (s.port < 1 || s.port > 65535)
        kFields.fail("port", "is not a port (1-65535)");
    s.username = kFields.requiredText(json, "username");
    s.authMethod = enumFromName<AuthMethod>(json, "authMethod", kAuthMethods);
    s.privateKeyPath = kFields.optionalText(json, "privateKeyPath");
    s.privateKeyPassphrase = kFields.optionalText(json, "privateKeyPassphrase");
    s.lastPath = kFields.optionalText(json, "lastPath");
    s.lastConnected = kFields.optionalTime(json, "lastConnected");
    s.isFavorite = kFields.boolOr(json, "isFavorite", false);
    s.color = kFields.optionalText(json, "color");
    s.notes = kFields.optionalText(json, "notes");
    s.connectionTimeout = intOr(json, "connectionTimeout", 30);
    s.autoReconnect = kFields.boolOr(json, "autoReconnect", true);
    s.localSyncFolder = kFields.optionalText(json, "localSyncFolder");
    s.remoteSyncFolder = kFields.optionalText(json, "remoteSyncFolder");
    s.createdAt = kFields.optionalTime(json, "createdAt");
    s.updatedAt = kFields.optionalTime(json, "updatedAt");
    return s;
}

QString ServerModel::toString() const
{
    // The quorvanth:: prefix is needed because the member toString() hides the free functions of
    // that name. For the passphrase the text shows only whether one is set.
    const QStringList parts{
        QStringLiteral("id: ") + id,
        QStringLiteral("name: ") + name,
        QStringLiteral("protocol: ") + quorvanth::toString(protocol),
        QStringLiteral("host: ") + host,
        QStringLiteral("port: ") + QString::number(port),
        QStringLiteral("username: ") + username,
        QStringLiteral("authMethod: ") + quorvanth::toString(authMethod),
        QStringLiteral("privateKeyPath: ") + show(privateKeyPath),
        QStringLiteral("privateKeyPassphrase: ") +
            (privateKeyPassphrase ? QStringLiteral("***") : QStringLiteral("null")),
        QStringLiteral("lastPath: ") + show(lastPath),
        QStringLiteral("lastConnected: ") + show(lastConnected),
        QStringLiteral("isFavorite: ") + show(isFavorite),
        QStringLiteral("color: ") + show(color),
        QStringLiteral("notes: ") + show(notes),
        QStringLiteral("connectionTimeout: ") + QString::number(connectionTimeout),
        QStringLiteral("autoReconnect: ") + show(autoReconnect),
        QStringLiteral("localSyncFolder: ") + show(localSyncFolder),
        QStringLiteral("remoteSyncFolder: ") + show(remoteSyncFolder),
        QStringLiteral("createdAt: ") + show(createdAt),
        QStringLiteral("updatedAt: ") + show(updatedAt),
    };
    return QStringLiteral("ServerModel(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The passphrase is mixed in separately because toJson() omits it. The leading :: selects Qt's own
// overloads, which this function's name would otherwise hide.
size_t qHash(const ServerModel& s, size_t seed) noexcept
{
    // Equal servers share their stored form, so it hashes every field but
    // the passphrase, which the id and the rest determine in practice.
    return ::qHash(QString::fromStdString(s.toJson().dump()), seed) ^
           ::qHash(s.privateKeyPassphrase.value_or(QString()));
}

// The three texts go into one arg() call, which replaces the markers in a single pass. With
// chained calls, a server name containing "%2" would be taken for a marker.
QString ServerWithState::toString() const
{
    return QStringLiteral("ServerWithState(server: %1, connectionState: %2, errorMessage: %3)")
        .arg(server.toString(), quorvanth::toString(connectionState), show(errorMessage));
}

} // namespace quorvanth
