#include "core/platform/platform_info.h"

#include <QDir>
#include <QFileInfo>

namespace quorvanth {

bool PlatformInfo::isMacAppStoreBuild()
{
#ifdef QV_STORE_BUILD
    return true;
#else
    return false;
#endif
}

bool PlatformInfo::isMacAppStorePackage(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return false;
    QDir contents = QFileInfo(executablePath).absoluteDir();
    if (!contents.cdUp())
        return false;
    return QFileInfo(contents.filePath(QStringLiteral("_MASReceipt/receipt"))).isFile() ||
           QFileInfo(contents.filePath(QStringLiteral("embedded.provisionprofile"))).isFile();
}

} // namespace quorvanth
