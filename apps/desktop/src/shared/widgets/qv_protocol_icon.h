#pragma once

#include "shared/widgets/qv_icon.h"

namespace quorvanth {

// The icon and colour of a protocol name, compared without regard to case:
// sftp a padlock, ftps a shield, ftp a cloud, anything else a grey cloud.
// The same in both modes.
struct QVProtocolLook
{
    QVIconId icon;
    QRgb color;
    bool known = true; // false: not sftp, ftps or ftp
};
QVProtocolLook qvProtocolLook(const QString& protocol);

class QVProtocolIcon : public QVIcon
{
    Q_OBJECT
public:
    explicit QVProtocolIcon(const QString& protocol, QVIconSize size = QVIconSize::large,
                            QWidget* parent = nullptr);
    void setProtocol(const QString& protocol);
};

} // namespace quorvanth
