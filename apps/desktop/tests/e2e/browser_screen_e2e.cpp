// The browser screen through its route's wrapper, over the real engine, the
// real transfer queue and the local sshd: the trust question, the listing of
// the home folder, a file dropped from the desktop that uploads and shows
// up in the listing, and a very large folder that opens without freezing the
// window.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/router.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/file_properties_dialog.h"
#include "features/browser/widgets/image_preview_dialog.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/repositories/transfers_box.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text_field.h"
#include "support/run_task.h"
#include "support/signed_in_notifier.h"
#include "support/thread_stall_meter.h"

#include "bridge_generated/engine_lib.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::runTask;
using quorvanth::testing::SignedInNotifier;
using quorvanth::testing::SilentNotifications;
using quorvanth::testing::UiStallMeter;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

namespace {

QStringList shownNames(FileBrowserScreen* screen)
{
    QStringList names;
    if (screen) {
        for (const QVFileItemData& f : screen->fileList()->files())
            names << f.name;
    }
    return names;
}

// Notes when a widget has painted.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// A folder of `count` empty files the sftp user may list, on tmpfs where
// there is one (making 100,000 files on a busy disk takes long); removed
// with the object.
class LargeFolder
{
public:
    explicit LargeFolder(int count)
    {
        const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                                : QDir::tempPath();
        path =
            base + QStringLiteral("/quorvanth-large-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        const QByteArray prefix = QFile::encodeName(path) + "/file-";
        for (int i = 0; i < count; ++i) {
            const QByteArray name = prefix + QByteArray::number(i).rightJustified(6, '0') + ".txt";
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot make " + name.toStdString());
            ::close(fd);
        }
    }
    ~LargeFolder() { QDir(path).removeRecursively(); }
    QString path;
};

class BrowserScreenE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        env = readRunningServersEnv();
        boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
        for (const char* box : {ServersBox::name, "settings", TransfersBox::name})
            boxes->openBox(QLatin1String(box));
        useRealEngine(container, boxes, keychain);
        container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedInNotifier>());
        container.overrideWithValue(appNotificationsProvider, std::make_shared<AppNotifications>(
                                                                  std::make_shared<SilentNotifications>()));
        container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider,
                                                       std::make_shared<NoTransferKeepAlive>());
        runTask(container.read(trustedHostsServiceProvider.ref())->forgetAll());
        router = container.read(appRouterProvider.ref());
        window.resize(1280, 800);
        window.show();
        new OverlayHost(&window);
    }
    void TearDown() override
    {
        delete wrapper;
        runTask(container.read(connectionServiceProvider.ref())->disconnectCurrent());
        bridge::EngineLib::setLogHandler({});
        if (!uploadedRemote.isEmpty())
            QFile::remove(uploadedRemote);
    }

    ServerModel saveServer()
    {
        ServerModel s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("Local sshd");
        s.protocol = Protocol::sftp;
        s.host = QStringLiteral("127.0.0.1");
        s.port = env.at("SSH_PORT").toInt();
        s.username = env.at("USER_PASSWORD");
        auto servers = container.read(serversProvider.ref());
        runTask(servers->future());
        // Named arguments: GCC 12 destroys temporaries passed to a coroutine twice.
        std::optional<QString> passphrase;
        std::optional<QString> password = env.at("PASSWORD");
        runTask(servers->addServer(s, std::move(passphrase), std::move(password)));
        return s;
    }
    QVDialog* topDialog() const
    {
        auto* host = OverlayHost::of(&window);
        return host ? qobject_cast<QVDialog*>(host->topContent()) : nullptr;
    }

    std::map<QString, QString> env;
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    std::shared_ptr<Router> router;
    QWidget window;
    FileBrowserScreenWrapper* wrapper = nullptr;
    QString uploadedRemote;
};

} // namespace

TEST_F(BrowserScreenE2E, TrustListThenADroppedFileUploadsAndIsListed)
{
    const ServerModel server = saveServer();
    wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
    wrapper->resize(window.size());
    wrapper->show();

    // First contact: the real trust dialog; accepting it connects.
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    auto* accept = topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"));
    ASSERT_NE(accept, nullptr);
    accept->click();

    // The home folder is listed, with a marker file put there beforehand.
    const QString home = env.at("HOME_PASSWORD");
    ASSERT_TRUE(waitUntil([&] {
        return wrapper->screen() && wrapper->controller()->isConnected() &&
               !wrapper->controller()->isLoading() && wrapper->screen()->params().currentPath == home;
    })) << wrapper->controller()->errorMessage().value_or(QString()).toStdString();
    FileBrowserScreen* screen = wrapper->screen();
    EXPECT_EQ(screen->contentPage()->objectName(), QStringLiteral("browserListing"));

    // A file dropped from the desktop goes through the queue to the server.
    QTemporaryDir local;
    const QString name =
        QStringLiteral("dropped-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QByteArray content = "dropped from the desktop\n";
    {
        QFile f(local.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    uploadedRemote = home + QLatin1Char('/') + name;
    EXPECT_FALSE(shownNames(screen).contains(name));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(local.filePath(name))});
    const QPoint at = screen->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &enter);
    EXPECT_TRUE(screen->dropOverlay()->isVisible());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &drop);
    EXPECT_FALSE(screen->dropOverlay()->isVisible());

    // The completed upload reloads the listing, which now holds the file.
    ASSERT_TRUE(waitUntil([&] { return shownNames(wrapper->screen()).contains(name); }))
        << shownNames(wrapper->screen()).join(", ").toStdString();
    EXPECT_EQ(wrapper->screen(), screen) << "the same screen throughout";
    QFile uploaded(uploadedRemote);
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), content);
    ASSERT_FALSE(wrapper->controller()->serverTransfers().isEmpty());
    EXPECT_EQ(wrapper->controller()->serverTransfers().last().fileName, name);
}

// A 100,000-entry folder opens without a long block of work on the UI thread:
// the reply is decoded, sorted and turned into rows elsewhere, and the view
// gets the finished listing. Measured from the request to the first frame
// that shows the rows, as CPU time of the UI thread per turn of its loop.
TEST_F(BrowserScreenE2E, AVeryLargeFolderOpensWithoutFreezingTheWindow)
{
    constexpr int kCount = 100000;
    const LargeFolder folder(kCount);
    const ServerModel server = saveServer();
    wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"))->click();
    // Connected is not yet listed: the start folder is asked for before its
    // listing begins, and a listing asked for later wins over this one.
    // The home folder may be empty when this test runs first.
    const QString home = env.at("HOME_PASSWORD");
    ASSERT_TRUE(waitUntil([&] {
        return wrapper->screen() && wrapper->controller()->isConnected() &&
               !wrapper->controller()->isLoading() && wrapper->screen()->params().currentPath == home;
    }));
    FileBrowserScreen* screen = wrapper->screen();
    QWidget* viewport = screen->fileList()->view()->viewport();
    PaintWatch paints(viewport);

    // The paints so far when the list is handed the rows: the next one is
    // the first frame that shows them.
    int paintsWithRows = -1;
    QAbstractItemModel* rows = screen->fileList()->view()->model();
    QObject::connect(rows, &QAbstractItemModel::modelReset, &paints, [&] {
        if (rows->rowCount() == kCount)
            paintsWithRows = paints.paints;
    });
    UiStallMeter meter;
    screen->params().onNavigate(folder.path);
    const bool shown = waitUntil([&] {
        // One turn of the loop after that frame, so that the frame itself
        // is measured too.
        return paintsWithRows >= 0 && paints.paints > paintsWithRows && meter.ticks > 0;
    });
    ASSERT_TRUE(shown) << "rows shown: " << screen->fileList()->files().size() << " in "
                       << wrapper->controller()->currentPath().toStdString() << "; "
                       << wrapper->controller()->errorMessage().value_or(QString()).toStdString();
    meter.tick();
    EXPECT_EQ(wrapper->screen(), screen);
    EXPECT_EQ(screen->params().currentPath, folder.path);
    EXPECT_EQ(screen->fileList()->files().first().name, QStringLiteral("file-000000.txt"));
    // A guard against a real freeze only: CPU time per turn grows with the
    // machine's load (72 ms was seen at load 25), so the 50 ms target is the
    // benchmark's (bench/browser), not this test's.
    EXPECT_LT(meter.longestCpuMs, 250.0) << "wall: " << meter.longestWallMs << " ms";
    RecordProperty("longest_ui_stall_cpu_ms", QString::number(meter.longestCpuMs, 'f', 1).toStdString());
    RecordProperty("longest_ui_stall_wall_ms", QString::number(meter.longestWallMs, 'f', 1).toStdString());
    std::printf("longest UI-thread stall: %.1f ms CPU, %.1f ms wall\n", meter.longestCpuMs,
                meter.longestWallMs);
}

// The same folder in a phone-sized window (480 x 800): shown, searched,
// all selected and the search cleared, each step without a long block of
// UI-thread work (the compact layout filters and orders on a worker).
TEST_F(BrowserScreenE2E, AVeryLargeFolderStaysResponsiveInTheCompactLayout)
{
    constexpr int kCount = 100000;
    const LargeFolder folder(kCount);
    const ServerModel server = saveServer();
    window.resize(480, 800);
    wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"))->click();
    const QString home = env.at("HOME_PASSWORD");
    ASSERT_TRUE(waitUntil([&] {
        return wrapper->screen() && wrapper->screen()->compactScreen() &&
               wrapper->controller()->isConnected() && !wrapper->controller()->isLoading() &&
               wrapper->screen()->params().currentPath == home;
    }));
    FileBrowserScreen* screen = wrapper->screen();
    ASSERT_TRUE(screen->isCompactLayout());
    FileBrowserCompactScreen* compact = screen->compactScreen();
    auto rows = [&]() -> const QList<QVFileItemData>& { return compact->fileList()->rows(); };
    auto step = [&](const char* what, const std::function<void()>& act, const std::function<bool()>& done) {
        UiStallMeter meter;
        act();
        const bool finished = waitUntil([&] { return done() && meter.ticks > 0; });
        meter.tick();
        EXPECT_TRUE(finished) << what;
        // A guard against a real freeze only; the 50 ms target is the
        // benchmark's (bench/browser).
        EXPECT_LT(meter.longestCpuMs, 250.0) << what << "; wall: " << meter.longestWallMs << " ms";
        std::printf("compact, %s: longest UI-thread stall %.1f ms CPU, %.1f ms wall\n", what,
                    meter.longestCpuMs, meter.longestWallMs);
    };
    step(
        "folder shown", [&] { screen->params().onNavigate(folder.path); },
        [&] { return rows().size() == kCount; });
    EXPECT_EQ(rows().constFirst().name, QStringLiteral("file-000000.txt"));
    step(
        "search keystroke", [&] { screen->search()->setQuery(QStringLiteral("FILE-0000")); },
        [&] { return rows().size() == 100; });
    step(
        "search cleared", [&] { screen->search()->close(); }, [&] { return rows().size() == kCount; });
    step(
        "select all",
        [&] {
            compact->enterMultiSelect(rows().constFirst());
            compact->selectAll();
        },
        [&] { return compact->selectedNames().size() == kCount; });
    step(
        "selection left", [&] { compact->exitMultiSelect(); }, [&] { return !compact->isMultiSelect(); });
}

// A file named like an image that holds no image opens the preview, decoded
// there off the UI thread, on its own failure view with Download usable;
// the browser says nothing of its own.
TEST_F(BrowserScreenE2E, ABrokenImageOpensThePreviewOnItsFailureView)
{
    const QString home = env.at("HOME_PASSWORD");
    const QString name =
        QStringLiteral("broken-%1.png").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    uploadedRemote = home + QLatin1Char('/') + name;
    {
        QFile f(uploadedRemote);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n but the rest is no image at all");
    }
    QFile::setPermissions(uploadedRemote, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    const ServerModel server = saveServer();
    wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
    wrapper->resize(window.size());
    wrapper->show();
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"))->click();
    ASSERT_TRUE(waitUntil([&] { return shownNames(wrapper->screen()).contains(name); }));

    FileBrowserScreen* screen = wrapper->screen();
    for (const QVFileItemData& row : screen->fileList()->files()) {
        if (row.name == name)
            screen->params().onFilePreview(row);
    }
    ImagePreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        preview = qobject_cast<ImagePreviewDialog*>(OverlayHost::of(&window)->topContent());
        return preview && preview->loadError();
    }));
    EXPECT_TRUE(preview->findChild<QWidget*>(QStringLiteral("previewError"))->isVisibleTo(preview));
    auto* download = preview->findChild<QVIconButton*>(QStringLiteral("previewDownload"));
    ASSERT_NE(download, nullptr);
    EXPECT_TRUE(download->isEnabled());
}

// Failing operations in a folder the user may only read (rename, new folder,
// delete, a permission change the server refuses), each followed by what a
// user does next: a right click, the rename dialog, properties, leaving the
// route while an operation is under way and coming back. Each failure says
// the server's reason; nothing on the way touches freed memory (run under
// the sanitizers too).
TEST_F(BrowserScreenE2E, FailuresInAReadOnlyFolderThenMenusDialogsAndRouteChanges)
{
    const QString home = env.at("HOME_PASSWORD");
    const QString folder =
        home + QStringLiteral("/read-only-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString file = QStringLiteral("données 2025.csv");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
    {
        QFile f(folder + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a;b\n1;2\n");
    }
    // Owned by root, readable by all: the sftp user lists it and may change
    // nothing in it.
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(folder, readable);
    QFile::setPermissions(folder + QStringLiteral("/sub"), readable);
    QFile::setPermissions(folder + QLatin1Char('/') + file,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    struct Cleanup
    {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{folder};

    auto timers = std::make_shared<SystemTimerSource>();
    // Gone before its timer source.
    const auto bars = std::make_unique<SnackBarHost>(&window, timers.get());
    const AppLocalizations& l10n = appLocalizationsEn();
    const ServerModel server = saveServer();
    auto open = [&] {
        wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
        wrapper->resize(window.size());
        wrapper->show();
    };
    open();
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"))->click();
    auto browsing = [&] {
        return wrapper->screen() && wrapper->controller()->isConnected() &&
               !wrapper->controller()->isLoading();
    };
    ASSERT_TRUE(waitUntil(browsing));
    auto rowOf = [&](const QString& name) {
        for (const QVFileItemData& row : wrapper->screen()->fileList()->files()) {
            if (row.name == name)
                return row;
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return QVFileItemData{};
    };
    // The start folder first: its listing would otherwise win over ours.
    auto enterFolder = [&] {
        if (!waitUntil([&] { return browsing() && wrapper->screen()->params().currentPath == home; }))
            return false;
        wrapper->screen()->params().onNavigate(folder);
        return waitUntil([&] { return browsing() && wrapper->screen()->params().currentPath == folder; });
    };
    ASSERT_TRUE(enterFolder());
    // Waits for the bar of a failure and checks it carries the server's reason.
    auto expectFailure = [&](const QString& prefix) {
        ASSERT_TRUE(waitUntil([&] { return bars->currentMessage().startsWith(prefix); }))
            << "shown: " << bars->currentMessage().toStdString();
        EXPECT_GT(bars->currentMessage().size(), prefix.size() + 3) << "says why";
        bars->clear();
        ASSERT_TRUE(waitUntil(browsing));
    };
    auto chooseInMenu = [&](const QString& name, BrowserContextAction wanted) {
        QMenu* menu = wrapper->screen()->createContextMenu(rowOf(name));
        menu->popup(wrapper->screen()->mapToGlobal(QPoint(300, 300)));
        QCoreApplication::processEvents();
        for (QAction* action : menu->actions()) {
            auto* row = qobject_cast<QWidgetAction*>(action);
            if (row && row->data().toInt() == int(wanted))
                QTest::mouseClick(row->defaultWidget(), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
    };
    auto answerNameDialog = [&](const QString& name) {
        ASSERT_TRUE(waitUntil([&] { return topDialog() && topDialog()->findChild<QVTextField*>(); }));
        QLineEdit* edit = topDialog()->findChild<QVTextField*>()->lineEdit();
        edit->setText(name);
        QTest::keyClick(edit, Qt::Key_Return);
    };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Rename through the menu and its dialog: refused.
        chooseInMenu(file, BrowserContextAction::rename);
        answerNameDialog(QStringLiteral("data.csv"));
        expectFailure(l10n.router_errorRenaming(QString()));
        // The next right click and Rename again, cancelled this time.
        chooseInMenu(file, BrowserContextAction::rename);
        ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
        for (QVButton* button : topDialog()->findChildren<QVButton*>()) {
            if (button->text() == l10n.common_cancel()) {
                button->click();
                break;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return topDialog() == nullptr; }));

        // A new folder: refused.
        wrapper->screen()->params().onNewFolder();
        answerNameDialog(QStringLiteral("made-%1").arg(round));
        expectFailure(l10n.router_errorCreatingFolder(QString()));

        // Delete of the file and of the folder: refused.
        wrapper->screen()->params().onFileDelete(rowOf(file));
        expectFailure(l10n.router_errorDeleting(QString()));
        wrapper->screen()->params().onFileDelete(rowOf(QStringLiteral("sub")));
        expectFailure(l10n.router_errorDeleting(QString()));

        // Properties, a permission change the server refuses, then closed.
        chooseInMenu(file, BrowserContextAction::properties);
        FilePropertiesDialog* properties = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            properties = qobject_cast<FilePropertiesDialog*>(OverlayHost::of(&window)->topContent());
            return properties != nullptr;
        }));
        properties->findChild<QVButton*>(QStringLiteral("permissionsEdit"))->click();
        properties->checkBox(u"ow")->click();
        properties->findChild<QVButton*>(QStringLiteral("permissionsApply"))->click();
        const QString chmodPrefix = l10n.fileProps_error(QString());
        ASSERT_TRUE(waitUntil([&] { return bars->currentMessage().startsWith(chmodPrefix); }))
            << "shown: " << bars->currentMessage().toStdString();
        EXPECT_GT(bars->currentMessage().size(), chmodPrefix.size() + 3);
        bars->clear();
        QTest::keyClick(properties, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return OverlayHost::of(&window)->topContent() == nullptr; }));

        // Leaving the route while a rename is on its way, and coming back.
        chooseInMenu(file, BrowserContextAction::rename);
        answerNameDialog(QStringLiteral("gone.csv"));
        delete wrapper;
        wrapper = nullptr;
        QCoreApplication::processEvents();
        open();
        ASSERT_TRUE(waitUntil(browsing));
        ASSERT_TRUE(enterFolder());
        bars->clear();
    }
    EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + file)) << "nothing was changed";
}
