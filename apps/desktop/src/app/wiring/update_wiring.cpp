/*
 * Assembles the updater in two layers: a service configured with its feed, release key, folders
 * and functions for system actions, and a notifier that works with it under the update settings.
 * The install directory links them: it is found while the service is built, and the notifier's
 * provider reads it back from the options to decide on automatic checks.
 */
#include "core/di/app_providers.h"
#include "core/platform/platform_directories.h"
#include "core/platform/platform_info.h"
#include "features/auth/services/account_api_config.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/updater/providers/update_notifier.h"
#include "features/updater/providers/update_providers.h"
#include "features/updater/services/release_signature.h"
#include "features/updater/services/update_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace quorvanth {

// The updater reads its feed from the account service, leaves the transfer
// queue saved for the process that follows and obeys the update settings.
const Provider<UpdateService> updateServiceProvider("updateServiceProvider", [](ProviderContainer& c) {
    const AccountApiConfig api = AccountApiConfig::fromEnvironment();
    UpdateService::Options options;
    options.apiBase = api.apiBase;
    options.extraCaCertificates = api.extraCaCertificates;
    // A configuration error is handed on as a value, so the service is created even then.
    options.configError = api.error;
    options.currentVersion = PlatformInfo::appVersion();
    // An empty build number leaves the option at its default instead of storing an empty string.
    if (const QString build = PlatformInfo::appBuildNumber(); !build.isEmpty())
        options.buildNumber = build;
    options.releasePublicKey = ReleaseSignature::decodePublicKey(QStringLiteral(QV_RELEASE_PUBLIC_KEY));
    options.downloadDirectory =
        PlatformDirectories::applicationSupportDirectory() + QStringLiteral("/updates");
    // A directory that cannot be determined becomes an empty string, which turns automatic checks
    // off in updateProvider.
    if (PlatformInfo::hasInAppUpdater())
        options.installDirectory =
            installDirectoryOf(QCoreApplication::applicationDirPath()).value_or(QString());
    options.openFolder = [](const QString& folder) {
        // fromLocalFile builds a file URL from the path; parsed as a URL, a path with "#" in it
        // would be cut there.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    // The new process must find the transfer queue as this one leaves it.
    options.flushPendingSaves = [&c] { c.read(transferQueueServiceProvider.ref())->dispose(); };
    // A detached process goes on after this one exits, and the result tells whether it could be
    // started.
    options.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    options.quit = [](int code) {
        // Queued, so the code that asks to quit can return before the event loop ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    return std::make_shared<UpdateService>(c.read(timerSourceProvider.ref()), std::move(options));
});

const Provider<UpdateNotifier> updateProvider("updateProvider", [](ProviderContainer& c) {
    std::shared_ptr<UpdateService> service = c.read(updateServiceProvider.ref());
    auto settings = c.read(settingsProvider.ref());
    // Automatic checks only where the app may replace its own tree.
    const bool automatic = PlatformInfo::hasInAppUpdater() && !service->options().installDirectory.isEmpty();
    // Held weakly, so the function below does not keep the settings notifier alive.
    std::weak_ptr<SettingsNotifier> weakSettings = settings;
    return std::make_shared<UpdateNotifier>(
        service, c.read(timerSourceProvider.ref()),
        [weakSettings] {
            // The defaults answer once the settings notifier is gone; while it lives, both fields
            // are overwritten with its state at each call, so a changed channel counts from the
            // next call on.
            UpdaterSettings current{settings::checkForUpdates.defaultValue,
                                    settings::updateChannel.defaultValue};
            if (const auto s = weakSettings.lock()) {
                current.checkForUpdates = s->state().checkForUpdates;
                current.updateChannel = s->state().updateChannel;
            }
            return current;
        },
        automatic);
});

} // namespace quorvanth
