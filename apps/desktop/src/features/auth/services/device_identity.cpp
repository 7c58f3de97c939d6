#include "features/auth/services/device_identity.h"

#include "shared/services/crypto_primitives.h"

#include <QFile>
#include <QRegularExpression>
#include <QUuid>

namespace quorvanth {
namespace {

// Fixed for this application so its id differs from every other program's
// view of the same machine.
const QByteArray kAppKey = QByteArray::fromHex("5c1e0f7a9b2d48e3a6f4c0d1e2b3a495");

} // namespace

std::optional<QString> DeviceIdentity::appSpecificMachineId(const QString& machineIdFile)
{
    QFile file(machineIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(64).trimmed().toLower();
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    if (!hex32.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    QByteArray id = crypto::hmacSha256(kAppKey, QByteArray::fromHex(text)).left(16);
    id[6] = char((id[6] & 0x0F) | 0x40);
    id[8] = char((id[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces);
}

} // namespace quorvanth
