#include "app/app_main.h"

#include "app/update_check_binding.h"
#include "features/settings/providers/update_check_provider.h"

#include "app/desktop_window.h"
#include "app/engine_log_hook.h"
#include "app/keyring_sign_out_notice.h"
#include "app/quorvanth_app.h"
#include "app/service_sign_out_notice.h"
#include "app/startup_failure_window.h"
#include "bridge_generated/engine_lib.h"
#include "bridge_generated/engine_lib_api.h"
#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/layout/frameless_window.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/platform_directories.h"
#include "core/platform/window_manager.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_theme.h"
#include "core/theme/system_color_scheme.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/providers/browser_providers.h"
#include "features/browser/services/folder_access.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"
#include "shared/services/secure_file_storage.h"

#include <QApplication>
#include <QPointer>

#include <stdexcept>

namespace quorvanth {

AppSession::AppSession() = default;
AppSession::~AppSession() = default;
AppSession::AppSession(AppSession&&) noexcept = default;
AppSession& AppSession::operator=(AppSession&&) noexcept = default;

namespace {

// Told once, after the window is up: what could not be read and where it is now.
void tellWhatWasKeptAside(const KeyValueBoxStore& boxes, SnackBarHost* snackBars)
{
    const AppLocalizations* l10n = AppLocalizations::current();
    for (const KeptAside& kept : boxes.keptAside()) {
        qCWarning(qvStorage).noquote()
            << QStringLiteral("Kept unreadable data from %1 aside as %2").arg(kept.filePath, kept.keptAs);
        if (!l10n)
            continue;
        const QString message = kept.wholeFile ? l10n->app_damagedFileKept(kept.keptAs)
                                               : l10n->app_unreadableValueKept(kept.keptAs, kept.filePath);
        snackBars->showSnackBar({message, std::chrono::seconds(10), {}, {}, {}});
    }
}

} // namespace

StartupOptions defaultStartupOptions()
{
    StartupOptions options;
    options.engineCandidates = defaultEngineCandidates(
        QCoreApplication::applicationDirPath(), [](void* handle, const QString& description) {
            return bridge::EngineLib::instance().init(handle, description);
        });
    options.boxDirectory = PlatformDirectories::boxDirectory();
    options.keyWasUnavailable = [] { return SecureFileStorage::instance().keyWasUnavailable(); };
    options.engineApi = [](ProviderContainer&) {
        routeEngineLog();
        // The binding outlives every container; the pointer owns nothing.
        return std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(),
                                                     &bridge::EngineLib::instance().api());
    };
    return options;
}

namespace {

// The engine enforces the accepted identities only once it has them; without
// the engine this fails like every engine call, and start-up goes on.
QCoro::Task<void> loadTrustedHosts(ProviderContainer& container)
{
    try {
        co_await container.read(trustedHostsServiceProvider.ref())->loadIntoEngine();
    } catch (...) {
        qCWarning(qvServers).noquote()
            << QStringLiteral("Could not load the known hosts: ") + exceptionText(std::current_exception());
    }
}

// The download folder's bookmark is reopened (and made afresh when the folder
// was moved or replaced); the settings keep naming the folder to use.
void reopenDownloadFolder(ProviderContainer& container)
{
    try {
        container.read(folderAccessProvider.ref())->reopen();
    } catch (...) {
        qCWarning(qvBrowser).noquote() << QStringLiteral("Could not reopen the download folder: ") +
                                              exceptionText(std::current_exception());
    }
}

// The queue restores the saved transfers (as paused) when it is created; doing
// that now means the first view that asks finds them. A failure only costs
// the restored list, never the start.
void restoreTransfers(ProviderContainer& container)
{
    try {
        container.read(transferQueueServiceProvider.ref());
    } catch (...) {
        qCWarning(qvTransfers).noquote()
            << QStringLiteral("Could not restore the transfers: ") + exceptionText(std::current_exception());
    }
}

} // namespace

QCoro::Task<AppSession> startApplication(StartupOptions options)
{
    AppSession session;

    // The engine first: a failure leaves the app running without it.
    session.engineAvailable = co_await initEngine(std::move(options.engineCandidates));

    // The boxes, each after the previous one is open.
    session.boxes = std::make_shared<KeyValueBoxStore>(options.boxDirectory);
    for (const char* name : {ServersBox::name, SettingsBox::name, TransfersBox::name})
        session.boxes->openBox(QLatin1String(name));

    // The window gets its bounds and shows before the root view is attached;
    // both happen in the same turn of the event loop, so no empty frame shows.
    session.window = std::make_unique<FramelessWindow>();
    auto* windowManager = new QtWindowManager(session.window.get(), session.window.get());
    session.windowManager = windowManager;
    KeyValueBox& settingsBox = session.boxes->box(QLatin1String(SettingsBox::name));

    session.container = new ProviderContainer(noProviderRetry, session.window.get());
    session.container->overrideWithValue(engineAvailableProvider,
                                         std::make_shared<bool>(session.engineAvailable));
    session.container->overrideWithValue(boxStoreProvider, session.boxes);
    // Before the engine is initialised the binding refuses every call, which
    // its callers report; so this holds whether or not the engine loaded.
    if (options.engineApi)
        session.container->overrideWith(engineApiProvider, options.engineApi);
    session.container->overrideWith<UpdateCheckHook>(updateCheckHookProvider, [](ProviderContainer& c) {
        return std::make_shared<UpdateCheckHook>(updateCheckHookFor(c));
    });
    if (options.configureContainer)
        options.configureContainer(*session.container);
    // Created now, so the engine's log lines reach the app's log from here on.
    if (options.engineApi)
        session.container->read(engineApiProvider.ref());

    reopenDownloadFolder(*session.container);
    co_await loadTrustedHosts(*session.container);
    restoreTransfers(*session.container);
    // Creating the sign-in notifier starts restoring the saved session, so
    // the account service is reached while the window comes up.
    session.container->read(authProvider.ref());
    co_await desktop_window::setUpDesktopWindow(windowManager, &settingsBox);
    auto timers = session.container->read(timerSourceProvider.ref());
    session.boundsSaver =
        new WindowBoundsSaver(windowManager, &settingsBox, timers.get(), session.window.get());

    session.root = new QuorvanthApp(session.container, windowManager);
    session.window->setCentralWidget(session.root);
    new OverlayHost(session.window.get());
    auto* snackBars = new SnackBarHost(session.window.get(), timers.get());
    tellWhatWasKeptAside(*session.boxes, snackBars);
    tellWhenKeyringSignedOut(session.container->read(authProvider.ref()).get(), snackBars,
                             options.keyWasUnavailable);
    tellWhenSignedOutByService(session.container->read(authProvider.ref()).get(), snackBars);
    co_return session;
}

void nameApplication(QApplication& app)
{
    app.setApplicationName(QStringLiteral("quorvanth"));
    app.setApplicationDisplayName(QStringLiteral("Quorvanth"));
    app.setDesktopFileName(QStringLiteral("quorvanth"));
}

int runApplication(QApplication& app)
{
    // Each line names its module; QT_MESSAGE_PATTERN still takes precedence.
    qSetMessagePattern(QStringLiteral("%{if-category}[%{category}] %{endif}%{message}"));
    nameApplication(app);

    auto session = std::make_shared<AppSession>();
    StartupOptions options = defaultStartupOptions();
    const QString dataDirectory = options.boxDirectory;
    auto run = [](std::shared_ptr<AppSession> keep, StartupOptions opts, QString dir) -> QCoro::Task<void> {
        try {
            *keep = co_await startApplication(std::move(opts));
        } catch (...) {
            // The settings may be what failed, so the window follows the system's
            // language and brightness.
            QVTheme::apply(SystemColorScheme::instance().prefersDark());
            auto* failure = new StartupFailureWindow(exceptionText(std::current_exception()), dir,
                                                     interfaceLanguage(std::nullopt));
            // The process ends with a failure code, not the plain quit that
            // closing the last window would bring.
            QApplication::setQuitOnLastWindowClosed(false);
            QObject::connect(failure, &QObject::destroyed, qApp, [] { QCoreApplication::exit(1); });
            failure->show();
        }
    };
    run(session, std::move(options), dataDirectory);
    const int code = app.exec();
    // Pages and services go before the boxes they may still write to.
    session->window.reset();
    return code;
}

} // namespace quorvanth
