/*
 * Maps a protocol name to an icon and colour, and shows them as a filled icon. The constructor and
 * setProtocol use the same lookup, so both give a name the same look.
 */
#include "shared/widgets/qv_protocol_icon.h"

#include "core/theme/qv_colors.h"

namespace quorvanth {

QVProtocolLook qvProtocolLook(const QString& protocol)
{
    // Lower-casing first makes "SFTP" and "sftp" match alike.
    const QString name = protocol.toLower();
    if (name == QLatin1String("sftp"))
        return {QVIconId::lockOutline, QVColors::protocolSftp};
    if (name == QLatin1String("ftps"))
        return {QVIconId::shieldOutlined, QVColors::protocolFtps};
    if (name == QLatin1String("ftp"))
        return {QVIconId::cloudOutlined, QVColors::protocolFtp};
    // Any other name, an empty one included, shares the cloud with ftp but takes a text colour.
    return {QVIconId::cloudOutlined, QVColors::textSecondary.dark, false};
}

QVProtocolIcon::QVProtocolIcon(const QString& protocol, QVIconSize size, QWidget* parent)
    : QVIcon(qvProtocolLook(protocol).icon, size, QColor::fromRgba(qvProtocolLook(protocol).color),
             QVIconVariant::filled, parent)
{
}

void QVProtocolIcon::setProtocol(const QString& protocol)
{
    const QVProtocolLook look = qvProtocolLook(protocol);
    // fromRgba keeps the alpha channel, which the plain QRgb constructor of QColor ignores.
    setIcon(look.icon, QColor::fromRgba(look.color));
}

} // namespace quorvanth
