/*
 * Maps the two trust kinds to their wire names and back, so that each survives the round trip, and
 * to a separate text form.
 */
#include "shared/models/trust_kind.h"

namespace quorvanth {

QString wireName(TrustKind kind)
{
    return kind == TrustKind::certificate ? QStringLiteral("tls") : QStringLiteral("ssh");
}

TrustKind trustKindFromWireName(const QString& name)
{
    return name == QLatin1String("tls") ? TrustKind::certificate : TrustKind::hostKey;
}

QString toString(TrustKind kind)
{
    return kind == TrustKind::certificate ? QStringLiteral("TrustKind.certificate")
                                          : QStringLiteral("TrustKind.hostKey");
}

} // namespace quorvanth
