// The browser controller over a large folder on the real engine and the
// loopback sshd, as the browser lists it with the identity already trusted.
// Prints one line per measurement in milliseconds (medians):
//   reply <ms>    FileOperationsService.listDirectory of the folder: the
//                 engine's listing and its conversion to entries (the peer)
//   model <ms>    from the listing reply to the controller's sorted model
//                 ready: sort keys, folders-first order, filter, folder tree
//   navigate <ms> BrowserController.navigate end to end (reply + model)
//   frame <ms>    from the request to the first frame of a file list that
//                 shows the rows (the browser's view, offscreen)
//   stall <ms>    the longest block of work on the UI thread meanwhile (its
//                 CPU time), and stallwall <ms> the same in wall time
//   resort <ms>   a re-sort of the shown folder by size
//   entries <n>
//   step <layout> <step> <ms>  the longest UI-thread block (CPU time) of one
//                 step of the user through the browser screen, fed from the
//                 controller as its wrapper feeds it, in the compact layout
//                 (480 x 800) and the desktop one (1280 x 800): the folder
//                 shown, a search keystroke, the search cleared, a sort
//                 change, select all and ten picks handed to a bulk
//                 download (compact), the hidden-files toggle, a disconnect
// Usage: browser_bench <servers.env> <ssh fingerprint> <folder> [rounds]

#include "app/wiring/saved_server_credentials.h"
#include "core/di/app_providers.h"
#include "core/platform/app_notifications.h"
#include "core/platform/notification_backend.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/servers/models/server_model.h"
#include "features/servers/models/trusted_host.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"

#include "bridge_generated/engine_lib.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"
#include "support/thread_stall_meter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

using namespace quorvanth;
using quorvanth::testing::readServersEnv;
using quorvanth::testing::runTask;
using quorvanth::testing::UiStallMeter;

namespace {

// Stands in for the notification service that AppNotifications needs to be built for the transfer
// queue. It reports that it could not be set up and drops every post, so a run puts nothing on the
// desktop of the machine that measures.
class NoNotifications final : public NotificationBackend
{
public:
    QCoro::Task<bool> init() override { co_return false; }
    QCoro::Task<void> post(int, QString, QString) override { co_return; }
};

// Fills the keep-alive slot of the transfer queue. Both calls do nothing, so the queue can be
// built in a plain process.
class NoKeepAlive final : public TransferKeepAlive
{
public:
    void start(const QString&, const QString&) override {}
    void stop() override {}
};

// Nobody answers: the bench asks nothing of the user.
class NoUi final : public BrowserUi
{
public:
    // The ssh identity is stored as trusted in main before the first connection, so a run with the
    // right fingerprint has no need of this question. Like the other questions below, it is
    // answered at once with a refusal or an empty result, so a coroutine that awaits it goes on
    // instead of waiting for a person.
    QCoro::Task<bool> askTrust(TrustChallenge) override { co_return false; }
    QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString) override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickFiles() override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> pickFolder(QString, std::optional<QString>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> askNewFolderName() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> askNewFileName() override { co_return std::nullopt; }
    QCoro::Task<bool> confirmDeleteServer(QString) override { co_return false; }
    QCoro::Task<void> showImagePreview(QString, std::optional<qint64>, QByteArray,
                                       std::function<void()>) override
    {
        co_return;
    }
    QCoro::Task<void> showTextPreview(QString, QString, std::optional<qint64>, std::function<void()>,
                                      std::function<void()>) override
    {
        co_return;
    }
    QCoro::Task<void> openEditor(QString, QString, SaveCallback) override { co_return; }
    QCoro::Task<void> showProperties(FileItemModel, std::optional<int>, ChmodCallback) override { co_return; }
    QCoro::Task<void> openSshConsole(SshConsoleRequest) override { co_return; }
    void showMessage(BrowserMessage) override {}
    void hideMessage() override {}
    void go(QString) override {}
    void push(QString) override {}
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    // The counter watches the widget from outside and does not own it. It sees an event before the
    // widget does, so the count goes up just before the painting itself. The loops in main read it
    // after processEvents has returned, when that paint is done.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False passes the event on. Returning true would swallow the paint, and the list would be
        // counted as painted without having drawn anything.
        return false;
    }
    int paints = 0;
};

// Pumps events until `done`; the deadline only ends a run that hangs.
template <typename Done> void pumpUntil(const char* what, Done done)
{
    QDeadlineTimer deadline(120000);
    // The condition is tested before the deadline and before any event is handled, so a step that
    // is already finished returns at once. The deadline is looked at between rounds of events and
    // cannot interrupt a handler that blocks.
    while (!done()) {
        if (deadline.hasExpired())
            throw std::runtime_error(std::string("never finished: ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
}

// The longest UI-thread block (CPU time) from `step` until `done`.
template <typename Step, typename Done> double longestBlock(const char* what, Step step, Done done)
{
    // The meter exists before the step runs, so work the step does directly in its call counts as
    // well as what it leaves to the event loop. The tick right after the step keeps these two
    // apart, and the last tick takes in the final round of events before the result is read.
    UiStallMeter meter;
    step();
    meter.tick();
    pumpUntil(what, done);
    meter.tick();
    return meter.longestCpuMs;
}

// Takes the list by value, so sorting leaves the caller's values in the order they were measured.
// For an even count it returns the upper of the two middle values: of 1, 2, 3 and 4 it picks index
// 2, which is 3. The list must hold at least one value.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The file list paints offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plug-in while QApplication is constructed, so the variable above has
    // to be set before this line.
    QApplication app(argc, argv);
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    if (argc < 4) {
        std::fprintf(stderr, "usage: browser_bench <servers.env> <ssh fingerprint> <folder> [rounds]\n");
        return 2;
    }
    const auto env = readServersEnv(QString::fromLocal8Bit(argv[1]));
    const QString fingerprint = QString::fromLocal8Bit(argv[2]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;

    // RTLD_NOW resolves the library's symbols here, so an unresolved one ends the run with
    // dlerror's text instead of showing up in the middle of a measurement. The handle is not
    // closed, because the engine's code is in use until the process ends.
    void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    // The engine must be initialised before the first call through api(), which is on the next
    // line, and before the services below are given that same api.
    runTask(bridge::EngineLib::instance().init(library, QStringLiteral(QV_PELARIM)));
    bridge::EngineLib::instance().api().setConnectionTimeout(30);

    QTemporaryDir dir;
    auto boxes = std::make_shared<KeyValueBoxStore>(dir.path());
    // The box is opened here because the servers repository further down fetches it with box(),
    // not openBox().
    boxes->openBox(QLatin1String(ServersBox::name));
    auto keychain = std::make_shared<InMemoryKeychainService>();
    auto clock = std::make_shared<SystemClock>();
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the engine's
    // api but counts and deletes nothing. The api belongs to the EngineLib singleton, and an
    // owning pointer would delete it a second time.
    auto engine =
        std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(), &bridge::EngineLib::instance().api());
    ProviderContainer container;
    // The overrides come before the first read of the container, so the services read below are
    // built on this temporary store, this engine and the in-memory keychain.
    container.overrideWithValue(boxStoreProvider, boxes);
    container.overrideWithValue(engineApiProvider, engine);
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);

    ServerModel server;
    server.id = QStringLiteral("bench");
    server.name = QStringLiteral("bench");
    server.protocol = Protocol::sftp;
    server.host = QStringLiteral("127.0.0.1");
    server.port = env.at("SSH_PORT").toInt();
    server.username = env.at("USER_KEY");
    server.authMethod = AuthMethod::privateKey;
    server.privateKeyPath = env.at("KEY_ED25519");
    // The record is filed under the same host, port and kind that the server above uses. It has to
    // be stored before loadIntoEngine runs, since that call hands the stored identities to the
    // engine. Without it the connection would depend on askTrust, which answers no.
    boxes->openBox(QLatin1String(TrustedHostsService::kBoxName))
        .put(
            TrustedHost::storageKey(TrustKind::hostKey, server.host, server.port),
            TrustedHost{server.host, server.port, TrustKind::hostKey, fingerprint, {}, std::nullopt}.toMap());
    runTask(container.read(trustedHostsServiceProvider.ref())->loadIntoEngine());

    auto files = container.read(fileOperationsServiceProvider.ref());
    // The box pointer shares ownership with the whole store, so the store stays alive as long as
    // the repository holds its box.
    auto repository = std::make_shared<ServersRepository>(
        std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(ServersBox::name))), keychain, clock);
    TransferQueueDependencies q;
    q.servers = std::make_shared<SavedServerCredentials>(repository, keychain);
    q.engine = engine;
    q.clock = clock;
    q.timers = std::make_shared<SystemTimerSource>();
    q.notifications = std::make_shared<AppNotifications>(std::make_shared<NoNotifications>());
    q.keepAlive = std::make_shared<NoKeepAlive>();
    auto queue = std::make_shared<TransferQueueService>(std::move(q), 30);
    auto privateFiles = std::make_shared<PrivateCacheDir>(dir.filePath("private"), clock);

    BrowserControllerDependencies d;
    d.connections = container.read(connectionServiceProvider.ref());
    d.connectionManager = container.read(serverConnectionManagerProvider.ref());
    d.files = files;
    d.transfers = queue;
    d.keychain = keychain;
    d.previews = std::make_shared<FilePreviewService>(files, privateFiles);
    d.folderAccess = std::make_shared<FolderAccess>(
        std::make_shared<FolderAccessBackend>(),
        std::shared_ptr<KeyValueBox>(boxes, &boxes->openBox("settings")), clock);
    d.privateFiles = privateFiles;
    d.clock = clock;
    d.ui = std::make_shared<NoUi>();
    d.l10n = &lookupAppLocalizations(QStringLiteral("en"));
    d.servers = [server] { return QList<ServerModel>{server}; };
    d.removeServer = [](QString) -> QCoro::Task<void> { co_return; };
    bool showHidden = false; // the filter runs too
    // The setting is captured by reference, so the hidden-files step can flip the variable and
    // have the next call of this function return the new value. The variable is declared before
    // the controller and therefore outlives it.
    d.settings = [&showHidden] {
        SettingsModel s;
        s.showHiddenFiles = showHidden;
        return s;
    };
    d.setDefaultDownloadPath = [](QString) -> QCoro::Task<void> { co_return; };
    BrowserController controller(std::move(d), server.id, false);
    controller.start();
    runTask(controller.initializeConnection());
    // The Connected event arrives after the attempt's answer, then the start
    // folder is listed.
    for (int i = 0; i < 600 && (!controller.isConnected() || controller.isLoading()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!controller.isConnected())
        throw std::runtime_error("the connection failed");

    // The rows as the browser shows them: a new list when the controller's
    // rows are new.
    QVFileList list;
    list.resize(1000, 700);
    list.show();
    QObject::connect(&controller, &BrowserController::changed, &list, [&] {
        const QList<QVFileItemData> rows = controller.displayFiles();
        // Two QLists that share one buffer hold the same rows. The controller's signal also comes
        // for changes that leave the rows alone, and handing them over again then would add a
        // model reset and a repaint to the measured time.
        if (!rows.isSharedWith(list.files()))
            list.setFiles(rows);
    });
    // An item view draws its rows on its viewport, so the viewport's paints are counted, not those
    // of the list widget around it.
    PaintCounter paints(list.view()->viewport());

    std::vector<double> reply, model, navigate, frame, stall, stallWall, resort;
    qsizetype entries = 0;
    QElapsedTimer timer;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        const auto listed = runTask(files->listDirectory(folder));
        reply.push_back(timer.nsecsElapsed() / 1e6);
        entries = listed.size();

        // What the controller does with a reply, on the same entries.
        BrowserListing listing;
        // The filter is set before the timer restarts, so the model figure covers setEntries
        // alone, on a listing separate from the controller's own.
        listing.setShowHidden(false);
        timer.restart();
        listing.setEntries(listed);
        model.push_back(timer.nsecsElapsed() / 1e6);

        // Sets the starting point, untimed. In rounds 0, 2 and 4 the timed navigation comes from
        // the root, in rounds 1 and 3 it opens the folder that is already open.
        runTask(controller.navigate(i % 2 ? folder : QStringLiteral("/")));
        timer.restart();
        runTask(controller.navigate(folder));
        navigate.push_back(timer.nsecsElapsed() / 1e6);
        if (controller.files().size() != entries)
            throw std::runtime_error("the controller did not show the folder");

        // End to end: from the request to the first frame with the rows,
        // and the longest UI-thread block meanwhile.
        runTask(controller.navigate(QStringLiteral("/")));
        // Works off events still pending from the return to the root, such as its repaint, before
        // the meter and the timer start.
        QCoreApplication::processEvents();
        {
            UiStallMeter meter;
            timer.restart();
            // The paints so far when the list is handed the folder's rows:
            // the next one is the first frame that shows them.
            int paintsWithRows = -1;
            // The reset is the moment the view takes over new rows. If 7 paints were counted by
            // then, the loop below ends when the count reaches 8. Until a reset for the folder
            // arrives the value stays at -1, so paints of the old rows do not end the wait.
            const QMetaObject::Connection reset =
                QObject::connect(list.view()->model(), &QAbstractItemModel::modelReset, &list, [&] {
                    // A reset while the controller is still at another path does not carry the
                    // folder's rows and must not start the wait for the frame.
                    if (controller.currentPath() == folder)
                        paintsWithRows = paints.paints;
                });
            // A QCoro task starts running at the call, up to its first suspension. It is kept here
            // and not awaited, so that the loop below can watch for the frame while the listing is
            // under way.
            auto opening = controller.navigate(folder);
            QDeadlineTimer deadline(60000);
            while (true) {
                if (deadline.hasExpired())
                    throw std::runtime_error("the folder was never shown");
                if (paintsWithRows >= 0 && paints.paints > paintsWithRows)
                    break;
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            }
            // The lambda refers to a variable of this block, so the connection has to end before
            // the block does.
            QObject::disconnect(reset);
            frame.push_back(timer.nsecsElapsed() / 1e6);
            meter.tick();
            stall.push_back(meter.longestCpuMs);
            stallWall.push_back(meter.longestWallMs);
            // The figures are already taken. Waiting for the task here makes sure this navigation
            // is over before the sort below and the next round.
            runTask(std::move(opening));
        }

        // Sorting by name first, untimed, makes the timed call a real change of column, whatever
        // order the listing had before.
        controller.setSort({BrowserSortColumn::name, true});
        timer.restart();
        controller.setSort({BrowserSortColumn::size, false});
        resort.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Each step of the user in both layouts, through the browser screen.
    struct Layout
    {
        const char* name;
        int width;
    };
    // A vector of pairs, not a map, keeps the steps in the order in which they first ran, and they
    // are printed that way: the eight compact steps, then the six desktop ones.
    std::vector<std::pair<std::string, std::vector<double>>> steps;
    // Adds the value to the step of that name, or opens a new entry the first time the name turns
    // up. Each step thus gathers one value per round.
    auto note = [&steps](const std::string& step, double ms) {
        for (auto& [name, values] : steps) {
            if (name == step)
                return values.push_back(ms);
        }
        steps.push_back({step, {ms}});
    };
    // The folder must have at least one shown name that matches this query and at least one that
    // does not. Otherwise the keystroke step never sees a shorter, non-empty list and ends in the
    // deadline's exception.
    const QString query = QStringLiteral("file-0001");
    for (int i = 0; i < rounds; ++i) {
        for (const Layout layout : {Layout{"compact", 480}, Layout{"desktop", 1280}}) {
            const std::string prefix = std::string(layout.name) + " ";
            // Every pass ends with a disconnect, so each pass after the first connects again here,
            // outside the measured steps.
            if (!controller.isConnected()) {
                runTask(controller.initializeConnection());
                pumpUntil("connected", [&] { return controller.isConnected() && !controller.isLoading(); });
            }
            // The folder-shown step tests the current path, so the pass must start somewhere else,
            // or the test could hold before anything was listed.
            runTask(controller.navigate(QStringLiteral("/")));
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            // New and empty in each pass, so the download step cannot be satisfied by a selection
            // from an earlier one.
            QList<QVFileItemData> bulk;
            // Takes a snapshot of the controller for the screen. The rows are a QList, so the copy
            // shares the controller's buffer. That keeps it cheap and lets the sort step recognise
            // the controller's own rows in the desktop list.
            auto stateOf = [&controller] {
                FileBrowserScreen::State s;
                s.serverId = QStringLiteral("bench");
                s.notConnected = !controller.isConnected();
                s.currentPath = controller.currentPath();
                s.files = controller.displayFiles();
                s.isLoading = controller.isLoading();
                s.sort = controller.sort();
                return s;
            };
            FileBrowserScreen::Params params;
            // Assigns just the State part of the parameters. The callbacks are members outside
            // that part and are set on the following lines.
            static_cast<FileBrowserScreen::State&>(params) = stateOf();
            params.onSort = [&controller](BrowserSort sort) { controller.setSort(sort); };
            params.onFileDownload = [](const QVFileItemData&) {};
            // Keeps the picked entries and starts no transfer, so the bulk step measures the
            // picking and the handover, not a download.
            params.onFilesDownload = [&bulk](const QList<QVFileItemData>& entries) { bulk = entries; };
            auto* screen = new FileBrowserScreen(params, &window);
            column->addWidget(screen);
            const QMetaObject::Connection feed = QObject::connect(
                &controller, &BrowserController::changed, screen, [&] { screen->setState(stateOf()); });
            window.resize(layout.width, 800);
            window.show();
            // The width has to be settled before the next line reads the layout. That answer is
            // kept for the whole pass and decides which list is looked at and which steps run.
            pumpUntil("laid out", [&] { return screen->width() == layout.width; });
            const bool compact = screen->isCompactLayout();
            // Looks the list up anew at each call, so the conditions below see the rows of that
            // moment. It returns a reference, so polling does not copy them.
            auto shown = [&]() -> const QList<QVFileItemData>& {
                return compact ? screen->compactScreen()->fileList()->rows() : screen->fileList()->files();
            };
            // The navigation runs detached so that the pump can watch it. The path alone is not
            // proof enough: loading must be over, and the screen must show as many rows as the
            // controller has to display.
            note(prefix + "folder-shown",
                 longestBlock(
                     "folder shown", [&] { runDetached(controller.navigate(folder), qvBrowser(), "bench"); },
                     [&] {
                         return controller.currentPath() == folder && !controller.isLoading() &&
                                shown().size() == controller.displayFiles().size();
                     }));
            // The row count with the search closed and the current hidden-files setting. The
            // search, sort and select-all steps are checked against it.
            const qsizetype all = shown().size();
            note(prefix + "search-keystroke",
                 longestBlock(
                     "search", [&] { screen->search()->setQuery(query); },
                     [&] { return shown().size() < all && !shown().isEmpty(); }));
            note(prefix + "search-cleared", longestBlock(
                                                "search cleared", [&] { screen->search()->close(); },
                                                [&] { return shown().size() == all; }));
            note(prefix + "sort-change",
                 longestBlock(
                     "sort",
                     [&] {
                         // Goes through the callback given to the screen, so the change takes the
                         // route of the wrapper: to the controller, and back to the screen by its
                         // changed signal.
                         screen->params().onSort({BrowserSortColumn::name, false});
                     },
                     [&] {
                         // A sort does not alter the number of rows, so the count alone would hold
                         // at once. The listing must have caught up with the order the controller
                         // was asked for, and the desktop list must share the controller's current
                         // rows. The compact list is not held to the sharing test.
                         return controller.listing().sort() == controller.sort() && shown().size() == all &&
                                (compact || shown().isSharedWith(controller.displayFiles()));
                     }));
            if (compact) {
                FileBrowserCompactScreen* c = screen->compactScreen();
                note(prefix + "select-all", longestBlock(
                                                "select all",
                                                [&] {
                                                    c->enterMultiSelect(shown().first());
                                                    c->selectAll();
                                                },
                                                [&] { return c->selectedNames().size() == all; }));
                // Drops the full selection, untimed, so that the next step starts from none and
                // ends with exactly ten entries.
                c->exitMultiSelect();
                note(prefix + "bulk-download-10", longestBlock(
                                                      "bulk download",
                                                      [&] {
                                                          // Files: folders come first, and are not
                                                          // downloaded.
                                                          const qsizetype last = shown().size() - 1;
                                                          // The first pick comes from entering the mode, the
                                                          // other nine from the loop. With 1000 rows these are
                                                          // index 999 and then 998 down to 990. The folder
                                                          // therefore needs at least ten rows, and the last
                                                          // ten must be files.
                                                          c->enterMultiSelect(shown().at(last));
                                                          for (int k = 1; k < 10; ++k)
                                                              c->tapEntry(shown().at(last - k));
                                                          c->performBulkDownload();
                                                      },
                                                      [&] { return bulk.size() == 10; }));
            }
            // The flag flips once per layout, so twice per round. The compact pass goes from
            // hidden to shown and the desktop pass from shown to hidden, and each round starts
            // with the files hidden again. The steps before this one thus run on the filtered
            // folder in the compact layout and on the full one in the desktop layout.
            showHidden = !showHidden;
            // The step is over when the row count differs from this one, so the folder must
            // contain at least one hidden entry. Without one the wait runs into the deadline.
            const int before = controller.listing().rowCount();
            note(prefix + "hidden-toggle", longestBlock(
                                               "hidden files", [&] { controller.settingsChanged(); },
                                               [&] {
                                                   return controller.listing().rowCount() != before &&
                                                          shown().size() == controller.displayFiles().size();
                                               }));
            note(prefix + "disconnect",
                 longestBlock(
                     "disconnect",
                     [&] { runDetached(controller.serverDisconnect(server.id), qvBrowser(), "bench"); },
                     [&] { return !controller.isConnected(); }));
            // The connected lambda refers to variables of this pass. They go out of scope before
            // the window that owns the screen, so the connection is cut here and not left to the
            // screen's destruction.
            QObject::disconnect(feed);
        }
    }
    for (const auto& [name, values] : steps)
        std::printf("step %s %.3f\n", name.c_str(), median(values));
    std::printf("reply %.3f\n", median(reply));
    std::printf("model %.3f\n", median(model));
    std::printf("navigate %.3f\n", median(navigate));
    std::printf("frame %.3f\n", median(frame));
    std::printf("stall %.3f\n", median(stall));
    std::printf("stallwall %.3f\n", median(stallWall));
    std::printf("resort %.3f\n", median(resort));
    // The cast gives printf the exact type that %lld expects, whatever type qsizetype is on the
    // platform.
    std::printf("entries %lld\n", static_cast<long long>(entries));
    // The controller was handed the queue as its transfers service, so it is shut down first,
    // while the queue still works.
    controller.dispose();
    queue->dispose();
    return 0;
}
