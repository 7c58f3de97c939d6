/*
 * Answers how the application was built and packaged: macros fix the store flag and the version,
 * while isMacAppStorePackage() looks for files near a given executable.
 */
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

// QV_APP_VERSION is "<version>+<build>".
QString PlatformInfo::appVersion()
{
    // "1.0.0+7" gives "1.0.0".
    return QStringLiteral(QV_APP_VERSION).section(QLatin1Char('+'), 0, 0);
}

QString PlatformInfo::appBuildNumber()
{
    // "1.0.0+7" gives "7"; without a "+" the result is empty.
    return QStringLiteral(QV_APP_VERSION).section(QLatin1Char('+'), 1);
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
