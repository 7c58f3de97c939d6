#pragma once

#include <QString>

namespace quorvanth {

// The kind under which an accepted identity is stored and sent to the engine.
enum class TrustKind
{
    hostKey,
    certificate
};

// "ssh" or "tls".
QString wireName(TrustKind kind);
// Exactly "tls" is a certificate; any other text a host key.
TrustKind trustKindFromWireName(const QString& name);
// "TrustKind.hostKey".
QString toString(TrustKind kind);

} // namespace quorvanth
