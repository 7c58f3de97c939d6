/*
 * Turns an accepted identity into its stored JSON object and back, and builds the key it is filed
 * under. Reading is strict about what identifies the host (host, port, fingerprint) and lenient
 * about the rest, which falls back to a default kind, the given clock's time or no label.
 */
#include "features/servers/models/trusted_host.h"

#include "core/utils/clock.h"

namespace quorvanth {

namespace {
using Json = nlohmann::ordered_json;

// None stands both for a missing key and for a value of another type, null included.
std::optional<QString> textOf(const Json& value, const char* key)
{
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
} // namespace

QString TrustedHost::storageKey(TrustKind kind, const QString& host, int port)
{
    // "NAS.Local" and 22 end in ":nas.local:22"; the host field itself keeps its case.
    return wireName(kind) + QLatin1Char(':') + host.toLower() + QLatin1Char(':') + QString::number(port);
}

Json TrustedHost::toMap() const
{
    Json map = Json::object();
    map["host"] = host.toStdString();
    map["port"] = port;
    map["kind"] = wireName(kind).toStdString();
    map["fingerprint"] = fingerprint.toStdString();
    map["acceptedAt"] = acceptedAt.toLocal().toIso8601String().toStdString();
    map["label"] = label ? Json(label->toStdString()) : Json(nullptr);
    return map;
}

std::optional<TrustedHost> TrustedHost::fromMap(const Json& value, const Clock& now)
{
    if (!value.is_object())
        return std::nullopt;
    const auto host = textOf(value, "host");
    const auto fingerprint = textOf(value, "fingerprint");
    const auto port = value.find("port");
    if (!host || !fingerprint || port == value.end() || !port->is_number_integer())
        return std::nullopt;
    // Kept wide until the range is tested, so 70000 is refused before it is narrowed to int. Port
    // 0 passes; 22.0 has already failed as no integer.
    const auto portValue = port->get<long long>();
    if (portValue < 0 || portValue > 65535)
        return std::nullopt;

    TrustedHost trusted;
    trusted.host = *host;
    trusted.port = int(portValue);
    trusted.fingerprint = *fingerprint;
    // Anything but a text reads like null: the host-key default.
    trusted.kind = trustKindFromWireName(textOf(value, "kind").value_or(QStringLiteral("ssh")));
    const auto accepted = textOf(value, "acceptedAt");
    const auto parsed = accepted ? Timestamp::parse(*accepted) : std::nullopt;
    trusted.acceptedAt = parsed ? *parsed : Timestamp::fromMicrosecondsSinceEpoch(now.nowMicros());
    trusted.label = textOf(value, "label");
    return trusted;
}

} // namespace quorvanth
