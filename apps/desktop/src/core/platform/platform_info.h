#pragma once

#include <QString>

namespace quorvanth {

// How this copy of the application was distributed.
class PlatformInfo
{
public:
    // Whether this is a store build, which the store updates rather than the
    // application itself. On Linux that is decided when the package is built
    // (QV_STORE_BUILD), never by looking at the installed files.
    static bool isMacAppStoreBuild();
    // Whether the executable sits in a bundle carrying a store receipt
    // ("<Contents>/_MASReceipt/receipt") or a provisioning profile
    // ("<Contents>/embedded.provisionprofile"), where <Contents> is the parent
    // of the executable's folder. False on any failure.
    static bool isMacAppStorePackage(const QString& executablePath);
    static bool isWindowsStorePackage() { return false; }
    // A setting of the build (QV_IN_APP_UPDATER), off for distribution
    // packages; never guessed from the installed files.
    // The version of the running application ("1.0.0"): the one the
    // settings show, the update check sends and the update dialog names.
    static QString appVersion();
    // The build number of this package ("7"), empty when none was given.
    static QString appBuildNumber();
    static bool hasInAppUpdater()
    {
#ifdef QV_NO_IN_APP_UPDATER
        return false;
#else
        return !isMacAppStoreBuild();
#endif
    }
};

} // namespace quorvanth
