#pragma once

#include "core/utils/timestamp.h"
#include "shared/models/trust_kind.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvanth {

class Clock;

// One identity the user accepted, as stored in the "known_hosts" box.
struct TrustedHost
{
    QString host; // as the engine reported it
    int port = 0;
    TrustKind kind = TrustKind::hostKey;
    QString fingerprint;
    Timestamp acceptedAt; // local time
    std::optional<QString> label;

    // "<wire name>:<host in lower case>:<port>": one entry per host, port and
    // kind, whatever the case of the host name.
    static QString storageKey(TrustKind kind, const QString& host, int port);
    QString storageKey() const { return storageKey(kind, host, port); }

    nlohmann::ordered_json toMap() const;
    // None for a value that is no valid identity; an unreadable acceptance
    // time reads as `now`.
    static std::optional<TrustedHost> fromMap(const nlohmann::ordered_json& value, const Clock& now);

    bool operator==(const TrustedHost&) const = default;
};

} // namespace quorvanth
