#pragma once

#include <QString>

#include <optional>

namespace quorvanth {

// The machine as the account service may see it: never the raw machine id,
// only a keyed hash of it that is ours alone (machine-id(5)).
class DeviceIdentity
{
public:
    static QString deviceName() { return QStringLiteral("Linux"); }
    static QString platform() { return QStringLiteral("linux"); }
    // HMAC-SHA256 of the machine id under this application's key, as a
    // version-4 UUID text; nothing when the file is missing or malformed.
    static std::optional<QString>
    appSpecificMachineId(const QString& machineIdFile = QStringLiteral("/etc/machine-id"));
};

} // namespace quorvanth
