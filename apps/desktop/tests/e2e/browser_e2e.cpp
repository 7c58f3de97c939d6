// The browser controller headless against the real engine, the local sshd
// and the explicit-FTPS server of tests/servers: connect through the trust
// gate, list, make a folder and open it, upload and download through the real
// transfer queue, create and edit a file with save-back, delete.

#include "app/engine_log_hook.h"
#include "app/wiring/saved_server_credentials.h"
#include "core/di/app_providers.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/browser/widgets/code_editor_dialog.h"
#include "features/browser/widgets/code_view.h"
#include "features/browser/widgets/file_properties_dialog.h"
#include "features/servers/models/server_model.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text.h"
#include "support/run_task.h"

#include "bridge_generated/engine_lib.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>

#include <QCoro/QCoroSignal>

#include <sys/stat.h>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::SilentNotifications;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

namespace {

class NoKeepAlive final : public TransferKeepAlive
{
public:
    void start(const QString&, const QString&) override {}
    void stop() override {}
};

// The user: trusts what it is shown (storing it as the dialog does), names
// folders and files, picks the download folder, and edits with a script.
class E2eUi final : public BrowserUi
{
public:
    std::shared_ptr<TrustedHostsService> trusted;
    int trustQuestions = 0;
    std::optional<QString> newFolderName, newFileName, pickedFolder;
    std::function<QCoro::Task<void>(QString content, SaveCallback save)> editor;
    std::function<QCoro::Task<void>(FileItemModel, std::optional<int>, ChmodCallback)> properties;
    QStringList opened;
    QList<BrowserMessage> messages;

    QCoro::Task<bool> askTrust(TrustChallenge challenge) override
    {
        ++trustQuestions;
        co_await trusted->trust(challenge.host, challenge.port, challenge.trustKind(), challenge.fingerprint,
                                challenge.label());
        co_return true;
    }
    QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString) override
    {
        co_return std::optional<OverwriteDecision>(OverwriteDecision::replace);
    }
    QCoro::Task<QStringList> pickFiles() override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> pickFolder(QString, std::optional<QString>) override
    {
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
    QCoro::Task<void> openEditor(QString, QString content, SaveCallback onSave) override
    {
        opened << content;
        if (editor)
            co_await editor(content, onSave);
    }
    QCoro::Task<void> showProperties(FileItemModel entry, std::optional<int> count,
                                     ChmodCallback onChmod) override
    {
        if (properties)
            co_await properties(entry, count, onChmod);
    }
    QCoro::Task<void> openSshConsole(SshConsoleRequest) override { co_return; }
    void showMessage(BrowserMessage message) override { messages << message; }
    void hideMessage() override {}
    void go(QString) override {}
    void push(QString) override {}
};

const FileItemModel* entryNamed(const BrowserController& c, const QString& name)
{
    return c.listing().find(name);
}

QVFileItemData rowOf(const BrowserController& c, const QString& name)
{
    const FileItemModel* entry = entryNamed(c, name);
    return entry ? toDisplayRow(*entry)
                 : QVFileItemData{name, QVFileType::file, std::nullopt, std::nullopt, false};
}

class BrowserE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env = readRunningServersEnv();
        boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
        boxes->openBox(QLatin1String(ServersBox::name));
        boxes->openBox(QStringLiteral("settings"));
        useRealEngine(container, boxes, keychain);
        ui->trusted = container.read(trustedHostsServiceProvider.ref());
        runTask(ui->trusted->forgetAll());
        repository = std::make_shared<ServersRepository>(
            std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QLatin1String(ServersBox::name))), keychain,
            clock);
    }
    void TearDown() override
    {
        if (controller)
            controller->dispose();
        if (queue)
            queue->dispose();
        runTask(container.read(connectionServiceProvider.ref())->disconnectCurrent());
        bridge::EngineLib::setLogHandler({});
    }

    ServerModel saveServer(Protocol protocol, const QString& portKey)
    {
        ServerModel s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("e2e ") + protocolName(protocol);
        s.protocol = protocol;
        s.host = QStringLiteral("127.0.0.1");
        s.port = env.at(portKey).toInt();
        s.username = env.at("USER_PASSWORD");
        runTask(repository->saveServerWithPassword(s, env.at("PASSWORD"), std::nullopt));
        servers << s;
        return s;
    }

    BrowserController& makeController(const ServerModel& server)
    {
        TransferQueueDependencies q;
        q.servers = std::make_shared<SavedServerCredentials>(repository, keychain);
        q.engine = realEngineApi();
        q.clock = clock;
        q.timers = timers;
        q.notifications = notifications;
        q.keepAlive = std::make_shared<NoKeepAlive>();
        queue = std::make_shared<TransferQueueService>(std::move(q), 30);

        auto files = container.read(fileOperationsServiceProvider.ref());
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
            std::shared_ptr<KeyValueBox>(boxes, &boxes->box(QStringLiteral("settings"))), clock);
        d.privateFiles = privateFiles;
        d.clock = clock;
        d.ui = ui;
        d.l10n = &lookupAppLocalizations(QStringLiteral("en"));
        d.servers = [this] { return servers; };
        d.removeServer = [](QString) -> QCoro::Task<void> { co_return; };
        d.settings = [this] { return settings; };
        d.setDefaultDownloadPath = [this](QString path) -> QCoro::Task<void> {
            settings.defaultDownloadPath = path;
            co_return;
        };
        controller = std::make_unique<BrowserController>(std::move(d), server.id, true);
        return *controller;
    }

    bool transferDone(const QString& fileName)
    {
        for (const TransferModel& t : controller->serverTransfers()) {
            if (t.fileName == fileName && t.isFinished())
                return true;
        }
        return false;
    }
    TransferStatus transferStatus(const QString& fileName)
    {
        for (const TransferModel& t : controller->serverTransfers()) {
            if (t.fileName == fileName)
                return t.status;
        }
        return TransferStatus::pending;
    }

    std::string lastMessage() const
    {
        return ui->messages.isEmpty() ? std::string("no message") : ui->messages.last().text.toStdString();
    }

    std::map<QString, QString> env;
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<SystemTimerSource> timers = std::make_shared<SystemTimerSource>();
    std::shared_ptr<AppNotifications> notifications =
        std::make_shared<AppNotifications>(std::make_shared<SilentNotifications>());
    std::shared_ptr<ServersRepository> repository;
    ProviderContainer container;
    std::shared_ptr<E2eUi> ui = std::make_shared<E2eUi>();
    SettingsModel settings;
    QList<ServerModel> servers;
    std::shared_ptr<TransferQueueService> queue;
    std::unique_ptr<BrowserController> controller;
};

} // namespace

TEST_F(BrowserE2E, BrowseTransferEditAndDeleteOnSftpAndFtps)
{
    struct Case
    {
        const char* what;
        Protocol protocol;
        const char* portKey;
    };
    for (const Case& k :
         {Case{"sftp", Protocol::sftp, "SSH_PORT"}, Case{"ftps", Protocol::ftps, "FTPS_PORT"}}) {
        SCOPED_TRACE(k.what);
        ui->trustQuestions = 0;
        auto& c = makeController(saveServer(k.protocol, k.portKey));
        c.start();
        // The start directory (the user's home, never "/" here) is listed.
        ASSERT_TRUE(waitUntil([&] { return c.isConnected() && c.currentPath() != "/" && !c.isLoading(); }))
            << c.errorMessage().value_or("still connecting").toStdString();
        EXPECT_EQ(ui->trustQuestions, 1);
        const QString home = c.currentPath();

        // A folder of our own, opened.
        const QString folderName =
            QStringLiteral("browser e2e ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ui->newFolderName = folderName;
        runTask(c.newFolder());
        ASSERT_TRUE(entryNamed(c, folderName))
            << "the new folder is listed after the reload; " << lastMessage();
        runTask(c.navigate(entryNamed(c, folderName)->path));
        ASSERT_EQ(c.currentPath(), *FileItemModel::childPath(home, folderName));
        EXPECT_TRUE(c.files().isEmpty());

        // Upload through the queue; the completion reloads the listing.
        QByteArray payload(300 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
        const QString localFile = dir.filePath(QStringLiteral("up-%1.bin").arg(k.what));
        QFile out(localFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(payload);
        out.close();
        const QString uploadedName = QFileInfo(localFile).fileName();
        runTask(c.filesDropped({localFile}));
        ASSERT_TRUE(waitUntil([&] { return transferDone(uploadedName); }));
        EXPECT_EQ(transferStatus(uploadedName), TransferStatus::completed);
        ASSERT_TRUE(waitUntil([&] { return entryNamed(c, uploadedName) && !c.isLoading(); }));
        EXPECT_EQ(entryNamed(c, uploadedName)->size, payload.size());

        // Download it back into a picked folder: byte-identical.
        const QString downloads = dir.filePath(QStringLiteral("downloads-%1").arg(k.what));
        QDir().mkpath(downloads);
        ui->pickedFolder = downloads;
        settings.defaultDownloadPath.reset();
        const qsizetype before = c.serverTransfers().size();
        runTask(c.fileDownload(rowOf(c, uploadedName)));
        ASSERT_TRUE(waitUntil([&] { return c.serverTransfers().size() == before + 1; }));
        const QString downloadId = c.serverTransfers().last().id;
        ASSERT_TRUE(waitUntil([&] {
            const auto& all = c.serverTransfers();
            return std::any_of(all.begin(), all.end(),
                               [&](const TransferModel& t) { return t.id == downloadId && t.isFinished(); });
        }));
        QFile back(downloads + QLatin1Char('/') + uploadedName);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << back.fileName().toStdString();
        EXPECT_TRUE(back.readAll() == payload) << "downloaded bytes differ";

        // A new file saved from the editor, then edited and saved back.
        ui->newFileName = QStringLiteral("notes.txt");
        ui->editor = [](QString, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
            EXPECT_TRUE(co_await save(QStringLiteral("first line\n")));
        };
        runTask(c.newFile());
        ASSERT_TRUE(entryNamed(c, "notes.txt"));
        ui->editor = [](QString, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
            EXPECT_TRUE(co_await save(QStringLiteral("first line\nsecond line ✓\n")));
        };
        runTask(c.fileEdit(rowOf(c, "notes.txt")));
        ui->editor = nullptr;
        runTask(c.fileEdit(rowOf(c, "notes.txt")));
        ASSERT_EQ(ui->opened.size(), 3);
        EXPECT_EQ(ui->opened[1], QStringLiteral("first line\n"));
        EXPECT_EQ(ui->opened[2], QStringLiteral("first line\nsecond line ✓\n"));
        EXPECT_TRUE(QDir(dir.filePath("private")).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "no edit copy is left behind";
        ui->opened.clear();

        // Delete the files, go up, delete the folder.
        settings.confirmDelete = false;
        runTask(c.fileDelete(rowOf(c, "notes.txt")));
        runTask(c.fileDelete(rowOf(c, uploadedName)));
        EXPECT_TRUE(c.files().isEmpty());
        runTask(c.navigate(home));
        EXPECT_EQ(c.currentPath(), home);
        runTask(c.fileDelete(rowOf(c, folderName)));
        EXPECT_FALSE(entryNamed(c, folderName));
        EXPECT_FALSE(c.errorMessage()) << c.errorMessage()->toStdString();

        controller->dispose();
        queue->dispose();
    }
}

// Renaming onto a name that is taken says so and changes neither file: sshd
// refuses with a bare "Failure", and an FTP server would silently replace
// the other file.
TEST_F(BrowserE2E, RenamingOntoATakenNameSaysSoAndKeepsBothFiles)
{
    struct Case
    {
        const char* what;
        Protocol protocol;
        const char* portKey;
    };
    for (const Case& k :
         {Case{"sftp", Protocol::sftp, "SSH_PORT"}, Case{"ftps", Protocol::ftps, "FTPS_PORT"}}) {
        SCOPED_TRACE(k.what);
        auto& c = makeController(saveServer(k.protocol, k.portKey));
        c.start();
        ASSERT_TRUE(waitUntil([&] { return c.isConnected() && c.currentPath() != "/" && !c.isLoading(); }))
            << c.errorMessage().value_or("still connecting").toStdString();
        const QString folderName =
            QStringLiteral("rename e2e ") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ui->newFolderName = folderName;
        runTask(c.newFolder());
        ASSERT_TRUE(entryNamed(c, folderName)) << lastMessage();
        const QString home = c.currentPath();
        runTask(c.navigate(entryNamed(c, folderName)->path));
        const QString folder = c.currentPath();

        for (const char* name : {"first.txt", "second.txt"}) {
            ui->newFileName = QString::fromLatin1(name);
            ui->editor = [name](QString, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
                EXPECT_TRUE(co_await save(QStringLiteral("content of %1\n").arg(QLatin1String(name))));
            };
            runTask(c.newFile());
            ASSERT_TRUE(entryNamed(c, QString::fromLatin1(name))) << lastMessage();
        }
        ui->editor = nullptr;

        ui->messages.clear();
        runTask(c.fileRename(rowOf(c, "first.txt"), QStringLiteral("second.txt")));
        EXPECT_EQ(
            lastMessage(),
            QStringLiteral("Error renaming: “%1/second.txt” already exists.").arg(folder).toStdString());
        ASSERT_TRUE(entryNamed(c, "first.txt"));
        ASSERT_TRUE(entryNamed(c, "second.txt"));
        ui->opened.clear();
        runTask(c.fileEdit(rowOf(c, "first.txt")));
        runTask(c.fileEdit(rowOf(c, "second.txt")));
        EXPECT_EQ(ui->opened, (QStringList{"content of first.txt\n", "content of second.txt\n"}))
            << "a file was replaced";

        // A free name still renames.
        runTask(c.fileRename(rowOf(c, "first.txt"), QStringLiteral("third.txt")));
        EXPECT_EQ(lastMessage(), "Renamed to \"third.txt\"");
        EXPECT_TRUE(entryNamed(c, "third.txt"));
        EXPECT_FALSE(entryNamed(c, "first.txt"));

        settings.confirmDelete = false;
        runTask(c.navigate(home));
        runTask(c.fileDelete(rowOf(c, folderName)));
        EXPECT_FALSE(entryNamed(c, folderName));
        controller->dispose();
        queue->dispose();
    }
}

TEST_F(BrowserE2E, PropertiesDialogChangesTheRemoteModeAndKeepsTheSetUserIdBit)
{
    auto& c = makeController(saveServer(Protocol::sftp, "SSH_PORT"));
    c.start();
    ASSERT_TRUE(waitUntil([&] { return c.isConnected() && c.currentPath() != "/" && !c.isLoading(); }))
        << c.errorMessage().value_or("still connecting").toStdString();

    // A file of the server's user, made through the editor.
    const QString name =
        QStringLiteral("props e2e %1.sh").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    ui->newFileName = name;
    ui->editor = [](QString, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
        EXPECT_TRUE(co_await save(QStringLiteral("#!/bin/sh\necho hello\n")));
    };
    runTask(c.newFile());
    ui->editor = nullptr;
    ASSERT_TRUE(entryNamed(c, name)) << lastMessage();
    const QByteArray localPath = entryNamed(c, name)->path.toLocal8Bit();
    // The test sshd serves this machine's files: the set-user-id bit is set
    // here (the tests run as root), then listed.
    ASSERT_EQ(::chmod(localPath.constData(), 04750), 0);
    runTask(c.refresh());
    ASSERT_TRUE(entryNamed(c, name)->permissions);
    ASSERT_EQ(entryNamed(c, name)->permissions->mode(), 04750);

    AppLocalizations::setCurrent(appLocalizationsEn());
    QWidget window;
    window.resize(1280, 800);
    window.show();
    new OverlayHost(&window);
    auto* bars = new SnackBarHost(&window, timers.get());
    QStringList said;
    ui->properties = [&](FileItemModel entry, std::optional<int> count,
                         BrowserUi::ChmodCallback onChmod) -> QCoro::Task<void> {
        EXPECT_TRUE(onChmod) << "SFTP takes permission changes";
        QCoro::Task<void> shown = showFilePropertiesDialog(&window, entry, count, onChmod);
        QPointer<FilePropertiesDialog> dialog =
            qobject_cast<FilePropertiesDialog*>(OverlayHost::of(&window)->topContent());
        if (!dialog) {
            ADD_FAILURE() << "no properties dialog";
            co_return;
        }
        EXPECT_EQ(dialog->findChild<QVText*>(QStringLiteral("modeBadge"))->text(), "4750");
        dialog->findChild<QVButton*>(QStringLiteral("permissionsEdit"))->click();
        dialog->checkBox(u"ar")->click();
        dialog->findChild<QVButton*>(QStringLiteral("permissionsApply"))->click();
        while (dialog && dialog->editor().isSaving())
            co_await qCoro(dialog.data(), &FilePropertiesDialog::stateChanged);
        said << bars->currentMessage();
        if (dialog)
            dialog->close();
        co_await std::move(shown);
    };
    runTask(c.fileProperties(rowOf(c, name)));
    ui->properties = nullptr;

    EXPECT_EQ(said, QStringList{appLocalizationsEn().fileProps_permissionsUpdated()});
    struct stat info
    {
    };
    ASSERT_EQ(::stat(localPath.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 04754u) << "others may read now; set-user-id kept";
    ASSERT_TRUE(entryNamed(c, name));
    EXPECT_EQ(entryNamed(c, name)->permissions->mode(), 04754) << "the folder was reloaded";

    settings.confirmDelete = false;
    runTask(c.fileDelete(rowOf(c, name)));
    EXPECT_FALSE(entryNamed(c, name));
}

// The real editor over the real engine and sshd: a CRLF file is opened
// through the controller, a line is typed, Ctrl+S saves it back, and the
// file read back from the server holds the edit with its line ends intact.
TEST_F(BrowserE2E, EditorSavesTypedTextBackToTheServer)
{
    auto& c = makeController(saveServer(Protocol::sftp, "SSH_PORT"));
    c.start();
    ASSERT_TRUE(waitUntil([&] { return c.isConnected() && c.currentPath() != "/" && !c.isLoading(); }))
        << c.errorMessage().value_or("still connecting").toStdString();
    const QString home = c.currentPath();
    auto files = container.read(fileOperationsServiceProvider.ref());

    const QString name =
        QStringLiteral("editor e2e %1.txt").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QString remote = *FileItemModel::childPath(home, name);
    const QString local = dir.filePath(QStringLiteral("editor-original.txt"));
    {
        QFile out(local);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("line one\r\nline two ✓\r\n");
    }
    runTask(files->uploadFile(local, remote));
    runTask(c.refresh());
    ASSERT_TRUE(entryNamed(c, name));

    AppLocalizations::setCurrent(appLocalizationsEn());
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto* host = new OverlayHost(&window);
    ui->editor = [&](QString content, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
        co_await showCodeEditorDialog(&window, name, content, std::move(save));
    };
    bool editDone = false;
    auto edit = [](BrowserController& controller, QVFileItemData row, bool& done) -> QCoro::Task<void> {
        co_await controller.fileEdit(row);
        done = true;
    }(c, rowOf(c, name), editDone);

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<CodeEditorDialog*>(host->topContent()) != nullptr; }))
        << lastMessage();
    auto* editor = qobject_cast<CodeEditorDialog*>(host->topContent());
    EXPECT_EQ(editor->view()->text(), QStringLiteral("line one\r\nline two ✓\r\n"));
    editor->view()->setFocus();
    QTest::keyClick(editor->view(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->view(), QStringLiteral("line three"));
    QTest::keyClick(editor->view(), Qt::Key_Return);
    ASSERT_TRUE(editor->hasChanges());
    QTest::keyClick(editor->view(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(editor->isSaving());
    ASSERT_TRUE(waitUntil([&] { return !editor->isSaving(); }));
    EXPECT_FALSE(editor->hasChanges()) << "saved";
    editor->findChild<QAbstractButton*>(QStringLiteral("editorClose"))->click();
    ASSERT_TRUE(waitUntil([&] { return editDone; }));
    EXPECT_EQ(host->depth(), 0);

    const QString back = dir.filePath(QStringLiteral("editor-back.txt"));
    runTask(files->downloadFile(remote, back));
    QFile in(back);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("line one\r\nline two ✓\r\nline three\r\n"));
    EXPECT_TRUE(QDir(dir.filePath("private")).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "no edit copy is left behind";

    settings.confirmDelete = false;
    runTask(c.fileDelete(rowOf(c, name)));
    EXPECT_FALSE(entryNamed(c, name));
}
