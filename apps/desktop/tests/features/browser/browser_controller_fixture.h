/*
 * Gives browser tests a controller that runs on the real connection, file and transfer services,
 * with the engine and the user scripted and the clock and keychain replaced. The constructor wires
 * the services, makeController() hands them to a new controller, and connected() also starts it
 * and waits for the first listing. Tests then call the controller, wait with until(), and read
 * what the engine was asked and what ScriptedBrowserUi recorded. The destructor ends pending work
 * before the controller goes.
 */
#pragma once

#include "core/di/app_providers.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/settings/repositories/settings_box.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"

#include "features/transfers/transfer_queue_fixture.h"
#include "support/wait_on_signal.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace quorvanth::testing {

// The user and the window, scripted: answers are taken in order, every
// question and message is recorded.
// (Answers are returned as copies: QCoro's `co_return member;` moves from
// the member.)
class ScriptedBrowserUi final : public BrowserUi
{
public:
    bool trustAnswer = true;
    int trustQuestions = 0;
    // Taken from the front, one per question. Once the list is empty a question counts as
    // dismissed, so a test that gives too few answers sees its batch cancelled.
    QList<std::optional<OverwriteDecision>> overwriteAnswers;
    QStringList overwriteQuestions;
    QStringList pickedFiles;
    std::optional<QString> pickedFolder;
    // One entry per time the folder picker opened, so its size counts the questions; the value is
    // the folder the picker was to start in, if there was one.
    QList<std::optional<QString>> folderPickerStarts;
    std::optional<QString> newFolderName;
    std::optional<QString> newFileName;
    bool deleteAnswer = true;
    // What the user does in the editor; by default closes it at once.
    std::function<QCoro::Task<void>(QString name, QString content, SaveCallback save)> editor;
    QStringList editorOpened;
    QStringList textPreviews;
    QList<QByteArray> imagePreviews;
    std::optional<int> propertiesCount;
    int propertiesShown = 0;
    QList<BrowserMessage> messages;
    int hides = 0;
    QStringList locations;

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const auto& m : messages)
            texts << m.text;
        return texts;
    }

    QCoro::Task<bool> askTrust(TrustChallenge) override
    {
        ++trustQuestions;
        co_return bool(trustAnswer);
    }
    QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString fileName) override
    {
        overwriteQuestions << fileName;
        co_return overwriteAnswers.isEmpty() ? std::nullopt : overwriteAnswers.takeFirst();
    }
    QCoro::Task<QStringList> pickFiles() override { co_return QStringList(pickedFiles); }
    QCoro::Task<std::optional<QString>> pickFolder(QString, std::optional<QString> start) override
    {
        folderPickerStarts << start;
        co_return std::optional<QString>(pickedFolder);
    }
    QCoro::Task<std::optional<QString>> askNewFolderName() override
    {
        co_return std::optional<QString>(newFolderName);
    }
    QCoro::Task<std::optional<QString>> askNewFileName() override
    {
        co_return std::optional<QString>(newFileName);
    }
    QCoro::Task<bool> confirmDeleteServer(QString) override { co_return bool(deleteAnswer); }
    QCoro::Task<void> showImagePreview(QString, std::optional<qint64>, QByteArray bytes,
                                       std::function<void()>) override
    {
        imagePreviews << bytes;
        co_return;
    }
    QCoro::Task<void> showTextPreview(QString text, QString, std::optional<qint64>, std::function<void()>,
                                      std::function<void()>) override
    {
        textPreviews << text;
        co_return;
    }
    QCoro::Task<void> openEditor(QString fileName, QString content, SaveCallback onSave) override
    {
        editorOpened << content;
        // Awaiting the script keeps the editor open for the controller, so saves made in it happen
        // before openEditor() returns.
        if (editor)
            co_await editor(fileName, content, onSave);
    }
    QCoro::Task<void> showProperties(FileItemModel, std::optional<int> itemCount, ChmodCallback) override
    {
        ++propertiesShown;
        propertiesCount = itemCount;
        co_return;
    }
    QList<SshConsoleRequest> consoleRequests;
    QCoro::Task<void> openSshConsole(SshConsoleRequest request) override
    {
        consoleRequests << request;
        co_return;
    }
    void showMessage(BrowserMessage message) override { messages << message; }
    void hideMessage() override { ++hides; }
    void go(QString location) override { locations << location; }
    void push(QString location) override { locations << location; }
};

// A browser controller for server "s1" over a scripted engine, the real
// connection and file services, the real transfer queue and a scripted user.
struct BrowserControllerFixture : TransferQueueFixture
{
    ProviderContainer container;
    std::shared_ptr<ScriptedBrowserUi> ui = std::make_shared<ScriptedBrowserUi>();
    SettingsModel settings;
    QList<ServerModel> savedServers;
    QStringList savedDownloadPaths;
    std::shared_ptr<ConnectionService> connections;
    std::shared_ptr<ServerConnectionManager> manager;
    std::shared_ptr<FileOperationsService> files;
    std::shared_ptr<PrivateCacheDir> privateFiles;
    std::shared_ptr<FolderAccess> folderAccess;
    std::unique_ptr<BrowserController> controller;
    const AppLocalizations& l10n = lookupAppLocalizations(QStringLiteral("en"));

    BrowserControllerFixture()
    {
        // The box has to be open before folderAccess below takes a pointer to it.
        boxes->openBox(QLatin1String(SettingsBox::name));
        // The overrides come before the first read, since the services read below are built on the
        // engine, keychain and clock set here. One clock object gives both the time and the
        // timers.
        container.overrideWithValue(boxStoreProvider, boxes);
        container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, engine);
        container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
        container.overrideWithValue<Clock>(clockProvider, clock);
        container.overrideWithValue<TimerSource>(timerSourceProvider, clock);
        connections = container.read(connectionServiceProvider.ref());
        manager = container.read(serverConnectionManagerProvider.ref());
        files = container.read(fileOperationsServiceProvider.ref());
        privateFiles = std::make_shared<PrivateCacheDir>(dir.filePath(QStringLiteral("private")), clock);
        // The box pointer shares ownership of the whole box store but points at one box in it, so
        // the store cannot go away while that pointer is held.
        folderAccess = std::make_shared<FolderAccess>(
            std::make_shared<FolderAccessBackend>(),
            std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(SettingsBox::name))), clock);
        // "s1" becomes "Server s1" at host "h-s1"; the message tables spell these values out, so
        // they change together.
        for (const char* id : {"s1", "s2"}) {
            ServerModel s;
            s.id = QString::fromLatin1(id);
            s.name = QStringLiteral("Server ") + s.id;
            s.host = QStringLiteral("h-") + s.id;
            s.port = 22;
            s.username = QStringLiteral("u");
            savedServers << s;
        }
        make(30, /*withBox=*/false);
        // Standing answers: a login succeeds and starts in /home/u. A test that wants a refusal
        // scripts its own afterwards.
        engine->answer("testConnection", bridge::ConnectionTestResult{true, QStringLiteral("ok"), 1, {}, {}});
        engine->answer("getCurrentDirectory", QStringLiteral("/home/u"));
    }

    ~BrowserControllerFixture()
    {
        // dispose() comes first, and the object stays alive while open engine calls are answered
        // and their coroutines end, since these may still refer to it. The second wait covers work
        // that the reset itself leaves behind.
        if (controller)
            controller->dispose();
        engine->completeAll();
        letWorkEndForTeardown();
        controller.reset();
        letWorkEndForTeardown();
    }

    // Makes a controller without starting it. A former one is destroyed, so references to it end
    // here; the new one is built before the old one goes.
    BrowserController& makeController(const QString& serverId = QStringLiteral("s1"), bool autoConnect = true)
    {
        BrowserControllerDependencies deps;
        deps.connections = connections;
        deps.connectionManager = manager;
        deps.files = files;
        // An empty owner makes this a plain pointer in shared_ptr form: the queue stays owned by
        // the base fixture, which is destroyed after the controller.
        deps.transfers = std::shared_ptr<TransferQueueService>(std::shared_ptr<void>(), service.get());
        deps.keychain = keychain;
        deps.previews = std::make_shared<FilePreviewService>(files, privateFiles);
        deps.folderAccess = folderAccess;
        deps.privateFiles = privateFiles;
        deps.clock = clock;
        deps.ui = ui;
        deps.l10n = &l10n;
        // This callback and the settings one read the fixture's members at the time of the call,
        // so servers or settings that a test changes later are seen.
        deps.servers = [this] { return savedServers; };
        deps.removeServer = [this](QString id) -> QCoro::Task<void> {
            savedServers.removeIf([&](const ServerModel& s) { return s.id == id; });
            co_return;
        };
        deps.settings = [this] { return settings; };
        // The path is recorded and also put into effect, so the next download finds it in the
        // settings.
        deps.setDefaultDownloadPath = [this](QString path) -> QCoro::Task<void> {
            savedDownloadPaths << path;
            settings.defaultDownloadPath = path;
            co_return;
        };
        controller = std::make_unique<BrowserController>(std::move(deps), serverId, autoConnect);
        return *controller;
    }

    // Connected to s1 and showing `listing` of /home/u.
    BrowserController& connected(const QList<bridge::ApiFileEntry>& listing)
    {
        // The listing answers for whatever folder is asked until a test replaces it, not just for
        // /home/u.
        engine->answer("listDirectory", listing);
        makeController().start();
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void.
        EXPECT_TRUE(until([this] { return showsListing(); })) << "no listing shown";
        return *controller;
    }

    // Runs the event loop until `done` holds, looked at again each time the
    // controller changes.
    bool until(const std::function<bool()>& done)
    {
        // A condition about the engine or the queue is therefore noticed when the controller
        // signals, not at the moment it comes true.
        return waitOnSignal(controller.get(), &BrowserController::changed, done);
    }
    // Connected and showing a listing, none under way.
    bool showsListing() const
    {
        // The generation is checked because a fresh connection may be neither loading nor have
        // listed yet.
        return controller->isConnected() && !controller->isLoading() && controller->listingGeneration() > 0;
    }
    // The controller holds every transfer of its server as the queue holds
    // it: the queue's updates have reached it.
    bool transfersDelivered() const
    {
        // Both sides become maps from id to status, so order does not matter but a missing
        // transfer or an outdated status does.
        QMap<QString, TransferStatus> held;
        for (const auto& list : {service->activeTransfers(), service->queuedTransfers(),
                                 service->pausedTransfers(), service->historyTransfers()}) {
            for (const TransferModel& t : list) {
                if (t.serverId == controller->serverId())
                    held.insert(t.id, t.status);
            }
        }
        QMap<QString, TransferStatus> shown;
        for (const TransferModel& t : controller->serverTransfers())
            shown.insert(t.id, t.status);
        return shown == held;
    }

    static bridge::ApiFileEntry file(const QString& name, quint64 size,
                                     const QString& dir = QStringLiteral("/home/u"))
    {
        // "/home/u" and "a.txt" give "/home/u/a.txt"; dir comes without a trailing slash.
        return {name, dir + QLatin1Char('/') + name, false, size, 1700000000, 0100644};
    }
    static bridge::ApiFileEntry folder(const QString& name, const QString& dir = QStringLiteral("/home/u"))
    {
        return {name, dir + QLatin1Char('/') + name, true, 4096, 1700000000, 040755};
    }

    QString writeLocal(const QString& name, const QByteArray& bytes = "data")
    {
        // QFile creates no folders, so a name such as "one/a.txt" needs its folder made first. The
        // file is closed on return, hence its bytes are written by the time the path is used.
        QFile f(local(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }

    QStringList callPaths(const QString& operation, const QString& arg = QStringLiteral("path")) const
    {
        QStringList paths;
        // `arg` is the engine's own name for the argument: uploads keep their target under
        // "remotePath", not "path".
        for (const auto& call : engine->callsOf(operation))
            paths << call.args.value(arg).toString();
        return paths;
    }

    QStringList privateFilesLeft() const
    {
        // Hidden and system entries are included so that a dot file left behind is seen too.
        // Subfolders are not searched.
        return QDir(privateFiles->root()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

} // namespace quorvanth::testing
