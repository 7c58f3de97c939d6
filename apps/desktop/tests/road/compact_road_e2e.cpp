// The compact browser's road on a phone-sized X screen (Xvfb 480 × 800 under
// openbox, the xcb platform): the application as it starts for real, signed
// in to the local account service with one saved SFTP server (the test
// sshd). From the compact server list the user connects, trusts the host
// key, opens a folder and drags the list with a finger to the one below the
// fold that holds the files (the shared home may list any number of other
// entries as well), selects two files by long press and tap, downloads
// them with the selection's Download action into the folder asked for once,
// and gets both files whole. Every scroll is a finger's drag on a touch
// screen, every other step a mouse or key event on the window; every window
// and control the user needs must lie on the screen.

#include "app/app_main.h"
#include "app/quorvanth_app.h"
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/di/provider_container.h"
#include "core/layout/frameless_window.h"
#include "core/layout/long_press.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/views/compact/compact_app_bar_view.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "road/road_support.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"
#include "support/touch.h"
#include "support/x_session.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QScreen>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::XSession;
namespace road = quorvanth::testing::road;
using road::contentOf;
using road::findTopLevel;
using road::kStepTimeoutMs;
using road::readEnvFile;

namespace {

XSession* display = nullptr;

// Random, incompressible bytes, so a transfer that skips or repeats a block
// cannot come out equal.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

std::string text(const QRect& r)
{
    return QStringLiteral("%1×%2 at %3,%4")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .toStdString();
}

// Where `w` is on the screen. For a window that is its content: the window
// manager's one-pixel border may hang over the screen's edge.
QRect screenRect(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

class CompactRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display->error.isEmpty()) << display->error.toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        servers = readEnvFile("QV_TEST_SERVERS");
        session = runTask(startApplication(defaultStartupOptions()));
        ASSERT_TRUE(session.engineAvailable);
        ASSERT_TRUE(session.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(session.window.get(), kStepTimeoutMs));
        router = session.container->read(appRouterProvider.ref());
        screen = session.window->screen()->availableGeometry();
        ASSERT_LE(screen.width(), 480);
    }

    void TearDown() override
    {
        router.reset();
        session.window.reset();
        if (!remoteFolder.isEmpty())
            QDir(remoteFolder).removeRecursively();
    }

    QString at() const { return router->currentLocation().toString(); }

    // Waits until the router shows `location`'s path and its page has settled.
    bool reaches(const QString& path)
    {
        return QTest::qWaitFor(
            [&] {
                return router->currentLocation().path() == path &&
                       !session.root->routerView()->isTransitionRunning() &&
                       session.root->routerView()->currentPage();
            },
            kStepTimeoutMs);
    }

    // The one visible widget of type W named `name` in the window, waited for.
    template <class W> W* find(const QString& name)
    {
        return road::findVisible<W>(session.window.get(), name);
    }

    // A user can only press what the screen shows whole.
    void expectOnScreen(const QWidget* w, const char* what) const
    {
        ASSERT_TRUE(w) << what;
        EXPECT_TRUE(screen.contains(screenRect(w)))
            << what << " lies outside the screen: " << text(screenRect(w)) << " on " << text(screen);
    }

    // The point `at` of `w` in its window, where the pointer goes first.
    static QPoint moveTo(QWidget* w, QPoint at)
    {
        QWidget* top = w->window();
        const QPoint point = w->mapTo(top, at);
        QTest::mouseMove(top->windowHandle(), point);
        return point;
    }

    // A click at `at` in `w` (its centre by default), delivered to the
    // window as the X server would: the widget under the pointer gets it.
    void click(QWidget* w, std::optional<QPoint> at = {})
    {
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectOnScreen(w, qPrintable(w->objectName())));
        const QPoint point = moveTo(w, at.value_or(w->rect().center()));
        QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, point);
    }

    // Drags the list with a finger on the touch screen, at most half its
    // height at a time, until `name`'s row shows whole, as a user looks for
    // an entry below the fold. The touches go to the window as the touch
    // screen's would; the drags open and select nothing on their way.
    void scrollToRow(FileBrowserCompactScreen* compact, const QString& name)
    {
        CompactFileList* list = compact->fileList();
        const QWidget* viewport = list->viewport();
        const QString path = compact->params().currentPath;
        const QStringList selected = compact->isMultiSelect() ? compact->selectedNames() : QStringList();
        const int x = viewport->width() / 2;
        const int low = viewport->height() * 3 / 4, high = viewport->height() / 4;
        for (int drag = 0; drag < 40; ++drag) {
            const QRect row = list->rowRect(name);
            if (row.isEmpty() || viewport->rect().contains(row))
                return;
            // The content moves with the finger: up to bring a row below into view.
            const bool below = row.top() >= 0;
            const QPoint moved = below ? quorvanth::testing::fingerScroll(list, {x, low}, {x, high})
                                       : quorvanth::testing::fingerScroll(list, {x, high}, {x, low});
            ASSERT_TRUE(below ? moved.y() > 0 : moved.y() < 0)
                << "a finger drag did not scroll the list towards " << name.toStdString() << ": moved by "
                << moved.y();
            ASSERT_EQ(compact->params().currentPath, path) << "a drag opened a folder";
            ASSERT_EQ(compact->isMultiSelect() ? compact->selectedNames() : QStringList(), selected)
                << "a drag changed the selection";
        }
        ADD_FAILURE() << "no drag brought " << name.toStdString() << " into view";
    }

    // The row of `name` in the compact list, in the viewport's coordinates,
    // scrolled to and checked to be on the screen.
    QRect rowOf(FileBrowserCompactScreen* compact, const QString& name)
    {
        CompactFileList* list = compact->fileList();
        scrollToRow(compact, name);
        const QRect row = list->rowRect(name);
        EXPECT_FALSE(row.isEmpty()) << name.toStdString() << " is not listed";
        EXPECT_TRUE(screen.contains(QRect(list->viewport()->mapToGlobal(row.topLeft()), row.size())))
            << name.toStdString() << "'s row lies outside the screen";
        return row;
    }

    // Press and hold on `name`'s row until the list reports the long press
    // (the platform's hold time on the real timer), then let go.
    void longPress(FileBrowserCompactScreen* compact, const QString& name, const std::function<bool()>& done)
    {
        CompactFileList* list = compact->fileList();
        const QRect row = rowOf(compact, name);
        ASSERT_FALSE(row.isEmpty());
        QWindow* window = list->window()->windowHandle();
        const QPoint point = moveTo(list->viewport(), row.center());
        QTest::mousePress(window, Qt::LeftButton, {}, point);
        const bool held = QTest::qWaitFor(done, LongPress::holdMs() + kStepTimeoutMs);
        QTest::mouseRelease(window, Qt::LeftButton, {}, point);
        ASSERT_TRUE(held) << "holding " << name.toStdString() << " did not start a selection";
    }

    // A folder owned by the sshd user, as its own uploads would be.
    void makeOwnedFolder(const QString& path, const struct stat& owner)
    {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid), 0);
    }

    // The road's folder in the sshd user's home, removed at the end: more
    // folders than the screen shows, and below them `filesFolder`, holding
    // `files`.
    void makeRemoteFolder(const QString& name, const QString& filesFolder,
                          const std::map<QString, QByteArray>& files)
    {
        const QString home = servers.at("HOME_PASSWORD");
        struct stat owner
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(home).constData(), &owner), 0);
        remoteFolder = home + '/' + name;
        for (int i = 0; i < 24; ++i)
            ASSERT_NO_FATAL_FAILURE(
                makeOwnedFolder(remoteFolder + QStringLiteral("/box-%1").arg(i, 2, 10, QChar('0')), owner));
        const QString path = remoteFolder + '/' + filesFolder;
        ASSERT_NO_FATAL_FAILURE(makeOwnedFolder(path, owner));
        for (const auto& [fileName, bytes] : files) {
            QFile file(path + '/' + fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
            ASSERT_EQ(file.write(bytes), bytes.size());
            file.close();
            ASSERT_EQ(::chown(QFile::encodeName(file.fileName()).constData(), owner.st_uid, owner.st_gid), 0);
        }
    }

    std::map<QString, QString> servers;
    QString remoteFolder;
    QRect screen;
    AppSession session;
    std::shared_ptr<Router> router;
};

TEST_F(CompactRoad, ConnectBrowseSelectTwoFilesAndDownloadThem)
{
    // The window fits the phone-sized screen.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen.contains(screenRect(session.window.get())); }, kStepTimeoutMs))
        << text(screenRect(session.window.get())) << " on " << text(screen);

    // A signed-in user with one saved server: the sshd, with its password.
    ASSERT_TRUE(reaches("/")) << at().toStdString();
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    auto auth = session.container->read(authProvider.ref());
    ASSERT_TRUE(runTask(auth->registerAccount(QStringLiteral("compact-%1@example.com").arg(tag), std::nullopt,
                                              QStringLiteral("compact road account password"))));
    ASSERT_TRUE(reaches("/servers")) << at().toStdString();
    auto clock = session.container->read(clockProvider.ref());
    ServerModel server = ServerModel::create(*clock, AuthMethod::password, QStringLiteral("127.0.0.1"),
                                             QStringLiteral("Phone sshd"), servers.at("SSH_PORT").toInt(),
                                             Protocol::sftp, servers.at("USER_PASSWORD"));
    auto saved = session.container->read(serversProvider.ref());
    runTask(saved->addServer(server, std::nullopt, servers.at("PASSWORD")));

    // A folder of random files: two to take, one to leave.
    const QString folder = QStringLiteral("compact-road-%1").arg(tag);
    const std::map<QString, QByteArray> files{
        {QStringLiteral("first.bin"), randomBytes(3 * 1024 * 1024 + 17)},
        {QStringLiteral("second.dat"), randomBytes(700 * 1024 + 3)},
        {QStringLiteral("left-behind.txt"), randomBytes(4096)},
    };
    const QString filesFolder = QStringLiteral("picked");
    ASSERT_NO_FATAL_FAILURE(makeRemoteFolder(folder, filesFolder, files));

    // Connect from the compact server list, meeting the host key.
    ASSERT_NO_FATAL_FAILURE(click(find<QWidget>(QStringLiteral("serverCard_") + server.id)));
    auto* accept = find<QVButton>(QStringLiteral("trustAccept"));
    ASSERT_TRUE(accept) << "no trust prompt";
    ASSERT_NO_FATAL_FAILURE(click(accept));
    ASSERT_TRUE(reaches(QStringLiteral("/browser/") + server.id)) << at().toStdString();
    FileBrowserScreenWrapper* page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
            return page && page->screen() && page->screen()->isCompactLayout() &&
                   page->controller()->isConnected();
        },
        kStepTimeoutMs))
        << "the compact browser did not connect";
    FileBrowserCompactScreen* compact = page->screen()->compactScreen();
    ASSERT_TRUE(compact && compact->isVisible());
    expectOnScreen(compact, "the compact browser");
    CompactFileList* list = compact->fileList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->rowRect(folder).isEmpty(); }, kStepTimeoutMs))
        << "the home folder does not list " << folder.toStdString();

    // Into the road's folder and on to the one with the files, each with a
    // tap on its row.
    auto opened = [&](const QString& path, int rows) {
        return QTest::qWaitFor(
            [&] {
                return compact->params().currentPath == path && !page->controller()->isLoading() &&
                       list->rows().size() == rows;
            },
            kStepTimeoutMs);
    };
    ASSERT_NO_FATAL_FAILURE(click(list->viewport(), rowOf(compact, folder).center()));
    ASSERT_TRUE(opened(remoteFolder, 25))
        << "the folder did not open: " << compact->params().currentPath.toStdString();
    ASSERT_NO_FATAL_FAILURE(click(list->viewport(), rowOf(compact, filesFolder).center()));
    ASSERT_TRUE(opened(remoteFolder + '/' + filesFolder, int(files.size())))
        << "the folder did not open: " << compact->params().currentPath.toStdString();

    // The path strip shows where the user is: the open folder's name, whole,
    // however long the path before it.
    QVBreadcrumb* crumbs = compact->breadcrumb();
    auto folderShown = [&] {
        for (const QVText* item : crumbs->findChildren<QVText*>()) {
            if (item->text() == filesFolder && item->isVisible())
                return screenRect(crumbs).contains(screenRect(item));
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(folderShown, kStepTimeoutMs)) << "the path strip cuts off the open folder";

    // Hold the first file to start a selection, tap the second to add it.
    ASSERT_NO_FATAL_FAILURE(
        longPress(compact, QStringLiteral("first.bin"), [&] { return compact->isMultiSelect(); }));
    ASSERT_NO_FATAL_FAILURE(click(list->viewport(), rowOf(compact, QStringLiteral("second.dat")).center()));
    ASSERT_EQ(compact->selectedNames(),
              (QStringList{QStringLiteral("first.bin"), QStringLiteral("second.dat")}));

    // The queue's own reports, from before the downloads are asked for: the
    // latest state of each download into the chosen folder.
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString downloads = QDir(local.path()).filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    std::map<QString, TransferModel> downloadsSeen;
    auto queue = session.container->read(transferQueueServiceProvider.ref());
    QObject::connect(queue.get(), &TransferQueueService::transferUpdates, compact,
                     [&](const QList<TransferModel>& snapshots) {
                         for (const TransferModel& t : snapshots) {
                             if (t.direction == TransferDirection::download &&
                                 QFileInfo(t.localPath).path() == downloads)
                                 downloadsSeen[t.id] = t;
                         }
                     });

    // Download the selection; the folder is asked for once.
    ASSERT_NO_FATAL_FAILURE(click(compact->appBar()->button(QStringLiteral("compactDownloadSelected"))));
    QPointer<QFileDialog> folderDialog = findTopLevel<QFileDialog>();
    ASSERT_TRUE(folderDialog) << "no folder question";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(folderDialog, kStepTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.contains(screenRect(folderDialog)); }, kStepTimeoutMs))
        << "the folder question does not fit the screen: " << text(screenRect(folderDialog)) << " on "
        << text(screen);
    auto* buttons = folderDialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    expectOnScreen(buttons, "the folder question's buttons");
    auto* folderName = folderDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(folderName);
    ASSERT_NO_FATAL_FAILURE(click(folderName));
    folderName->selectAll();
    QTest::keyClick(folderName, Qt::Key_Backspace);
    QTest::keyClicks(folderName, downloads);
    QTest::keyClick(folderName, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !folderDialog || !folderDialog->isVisible(); }, kStepTimeoutMs));
    EXPECT_FALSE(compact->isMultiSelect()) << "the selection outlived its download";

    // The batch is queued in one go, so the queue's first report names every
    // download of it: done when each one it reported has finished.
    auto finished = [&] {
        for (const auto& [id, t] : downloadsSeen) {
            if (!t.isFinished())
                return false;
        }
        return !downloadsSeen.empty();
    };
    ASSERT_TRUE(QTest::qWaitFor(finished, kStepTimeoutMs)) << downloadsSeen.size() << " downloads queued";
    // Both selected files and nothing else, with the folder asked for once.
    EXPECT_EQ(downloadsSeen.size(), 2u);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QFileDialog*>(w) && w->isVisible()) << "the folder was asked for again";
    for (const auto& [id, t] : downloadsSeen) {
        EXPECT_EQ(t.status, TransferStatus::completed)
            << t.fileName.toStdString() << ": " << t.errorMessage.value_or(QString()).toStdString();
    }
    for (const QString& name : {QStringLiteral("first.bin"), QStringLiteral("second.dat")}) {
        const QByteArray got = contentOf(downloads + '/' + name);
        EXPECT_EQ(got.size(), files.at(name).size()) << name.toStdString();
        EXPECT_TRUE(got == files.at(name)) << name.toStdString() << " arrived changed";
    }
    EXPECT_FALSE(QFileInfo::exists(downloads + QStringLiteral("/left-behind.txt")));
}

} // namespace

int main(int argc, char** argv)
{
    return quorvanth::testing::road::runRoads(argc, argv, "480x800x24", display);
}
