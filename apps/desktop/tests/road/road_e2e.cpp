// The whole road a new user walks, in a real X display (Xvfb, the xcb
// platform), through the application as it starts for real (its engine, its
// boxes and secure store in a fresh data folder, the Secret Service of a
// private session) against the local account service and sshd: every step
// is driven through the widgets with mouse and key events, and each step
// leaves a screenshot in the build's screenshot folder.

#include "app/app_main.h"
#include "app/quorvanth_app.h"
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "core/di/provider_container.h"
#include "core/layout/frameless_window.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/recovery_key_setup_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_text_field.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/code_editor_dialog.h"
#include "features/browser/widgets/code_view.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/onboarding/views/welcome_screen.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/views/add_server_screen.h"
#include "features/settings/views/settings_screen.h"
#include "features/transfers/widgets/transfers_panel.h"
#include "road/road_support.h"
#include "shared/layouts/qv_sidebar_item.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/services/keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_text_field.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"
#include "support/x_session.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <QUuid>
#include <QWidgetAction>
#include <qplatformdefs.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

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

// Each step needs the one before it, so the steps' helpers are wrapped in
// ASSERT_NO_FATAL_FAILURE: the first failure ends the road there.
class Road : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display->error.isEmpty()) << display->error.toStdString();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        servers = readEnvFile("QV_TEST_SERVERS");
        shotDir = QStringLiteral(QV_ROAD_SHOTS);
        QDir(shotDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(shotDir));

        // The start-up of the installed application, with its default options:
        // the engine next to the executable, the boxes in the data folder.
        session = runTask(startApplication(defaultStartupOptions()));
        ASSERT_TRUE(session.engineAvailable);
        ASSERT_TRUE(session.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(session.window.get(), kStepTimeoutMs));
        router = session.container->read(appRouterProvider.ref());
    }

    void TearDown() override
    {
        if (HasFailure() && session.window)
            shoot(QStringLiteral("failed-at-%1")
                      .arg(router ? router->currentLocation().toString() : QString())
                      .replace('/', '_'));
        // Pages and services go before the boxes they may still write to, as
        // when the application quits.
        router.reset();
        session.window.reset();
        for (const QString& name : remoteNames)
            QFile::remove(remoteFile(name));
    }

    QString at() const { return router->currentLocation().toString(); }

    // Waits until the router shows a location whose path `matches` and its
    // page has settled.
    bool reaches(const std::function<bool(const QString&)>& matches)
    {
        return QTest::qWaitFor(
            [&] {
                return matches(router->currentLocation().path()) &&
                       !session.root->routerView()->isTransitionRunning() &&
                       session.root->routerView()->currentPage();
            },
            kStepTimeoutMs);
    }
    bool reaches(const QString& location)
    {
        return reaches([location](const QString& now) { return now == location; });
    }

    // The one visible widget of type W named `name` (any name when empty)
    // in the window, waited for.
    template <class W> W* find(const QString& name = {})
    {
        return road::findVisible<W>(session.window.get(), name);
    }

    // Brings `w` into view the way a user would scroll to it.
    static void scrollTo(QWidget* w)
    {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w);
                break;
            }
        }
    }

    // A click at `at` in `w` (its centre by default), delivered to the
    // window as the X server would: the widget under the pointer gets it,
    // with the window's grabs, barriers and context-menu events.
    static void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton, std::optional<QPoint> at = {})
    {
        ASSERT_TRUE(w);
        scrollTo(w);
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        QWidget* top = w->window();
        ASSERT_TRUE(top->windowHandle());
        const QPoint point = w->mapTo(top, at.value_or(w->rect().center()));
        QTest::mouseMove(top->windowHandle(), point);
        QTest::mouseClick(top->windowHandle(), button, {}, point);
    }

    // Clicks into the field and types `text` over what it holds.
    static void type(QLineEdit* edit, const QString& text)
    {
        ASSERT_TRUE(edit);
        click(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        ASSERT_EQ(edit->text(), text);
    }
    static void type(QVTextField* field, const QString& text)
    {
        ASSERT_TRUE(field);
        type(field->lineEdit(), text);
    }
    static void type(AuthTextField* field, const QString& text)
    {
        ASSERT_TRUE(field);
        type(field->lineEdit(), text);
    }

    // The window as the X server shows it, popups and dialogs included.
    void shoot(const QString& name)
    {
        QCoreApplication::processEvents();
        session.window->repaint();
        const QRect frame = session.window->frameGeometry();
        QPixmap shot =
            session.window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (shot.isNull())
            shot = session.window->grab();
        const QString file =
            QStringLiteral("%1/%2-%3.png").arg(shotDir).arg(++shotNumber, 2, 10, QChar('0')).arg(name);
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }

    template <class T> T wait(QCoro::Task<T> task) { return runTask(std::move(task)); }

    // The browser page once it shows its screen.
    FileBrowserScreenWrapper* browser()
    {
        FileBrowserScreenWrapper* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
                return found && found->screen() && found->screen()->isVisible();
            },
            kStepTimeoutMs);
        return found && found->screen() ? found : nullptr;
    }

    static bool lists(FileBrowserScreen* screen, const QString& name)
    {
        for (const QVFileItemData& file : screen->fileList()->files()) {
            if (file.name == name)
                return true;
        }
        return false;
    }

    // A right click on the entry `name` of the listing, and the choice
    // `action` in the menu that opens.
    void chooseInContextMenu(FileBrowserScreen* screen, const QString& name, BrowserContextAction action)
    {
        const QList<QVFileItemData>& files = screen->fileList()->files();
        int row = -1;
        for (int i = 0; i < files.size(); ++i) {
            if (files[i].name == name)
                row = i;
        }
        ASSERT_GE(row, 0) << name.toStdString();
        QAbstractItemView* view = screen->fileList()->view();
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        click(view->viewport(), Qt::RightButton, view->visualRect(index).center());
        QMenu* menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu && menu->isVisible();
            },
            kStepTimeoutMs))
            << "no context menu";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, kStepTimeoutMs));
        QWidget* choice = nullptr;
        for (QAction* a : menu->actions()) {
            if (auto* row = qobject_cast<QWidgetAction*>(a); row && a->data().toInt() == int(action))
                choice = row->defaultWidget();
        }
        ASSERT_TRUE(choice) << "the menu has no such entry";
        shoot(QStringLiteral("context-menu"));
        click(choice);
    }

    // Local files dragged from a file manager and let go over `target`.
    void drop(QWidget* target, const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the browser refused the drag";
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        shoot(QStringLiteral("drop-target"));
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(target, &dropped);
    }

    // A file in the sshd user's home, owned by that user.
    QString remoteFile(const QString& name) const { return servers.at("HOME_PASSWORD") + '/' + name; }
    void putRemote(const QString& name, const QByteArray& bytes)
    {
        QFile file(remoteFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
        file.write(bytes);
        file.close();
        struct stat home
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(servers.at("HOME_PASSWORD")).constData(), &home), 0);
        ASSERT_EQ(::chown(QFile::encodeName(file.fileName()).constData(), home.st_uid, home.st_gid), 0);
        remoteNames << name;
    }
    static qint64 sizeOf(const QString& path)
    {
        return QFileInfo(path).exists() ? QFileInfo(path).size() : -1;
    }

    std::map<QString, QString> servers;
    // Files this run leaves in the shared sshd home; removed at the end.
    QStringList remoteNames;
    QString shotDir;
    int shotNumber = 0;
    AppSession session;
    std::shared_ptr<Router> router;
};

TEST_F(Road, FromWelcomeToTheServerComingBackAfterSigningInAgain)
{
    const QString email =
        QStringLiteral("road-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    const QString accountPassword = QStringLiteral("road test account password");
    const QString serverName = QStringLiteral("Road sshd");
    // The sshd home is shared with other tests: this run's files carry a tag.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString notes = QStringLiteral("road-%1-notes.txt").arg(tag);
    ASSERT_NO_FATAL_FAILURE(putRemote(notes, "written before the road\n"));

    // Welcome: a fresh installation starts signed out.
    ASSERT_TRUE(reaches("/")) << at().toStdString();
    auto* welcome = find<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    shoot("welcome");
    ASSERT_NO_FATAL_FAILURE(click(welcome->getStartedButton()));

    // Sign-in, and from there to a new account.
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    auto* login = find<LoginScreen>();
    ASSERT_TRUE(login);
    shoot("sign-in");
    ASSERT_NO_FATAL_FAILURE(click(login->signUpLink()));

    // Register.
    ASSERT_TRUE(reaches("/register")) << at().toStdString();
    auto* registration = find<RegisterScreen>();
    ASSERT_TRUE(registration);
    ASSERT_NO_FATAL_FAILURE(type(registration->emailField(), email));
    ASSERT_NO_FATAL_FAILURE(type(registration->passwordField(), accountPassword));
    ASSERT_NO_FATAL_FAILURE(type(registration->confirmField(), accountPassword));
    shoot("register");
    ASSERT_NO_FATAL_FAILURE(click(registration->submitButton()->button()));

    // The recovery key, shown once; saved, then on.
    ASSERT_TRUE(reaches("/recovery-key-setup")) << at().toStdString();
    auto* recovery = find<RecoveryKeySetupScreen>();
    ASSERT_TRUE(recovery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery->isGenerating(); }, kStepTimeoutMs));
    ASSERT_FALSE(recovery->hasFailed());
    ASSERT_FALSE(recovery->shownKey().isEmpty());
    shoot("recovery-key");
    ASSERT_NO_FATAL_FAILURE(click(recovery->confirmBox()));
    ASSERT_TRUE(recovery->isConfirmed());
    ASSERT_NO_FATAL_FAILURE(click(recovery->continueButton()->button()));

    // Add the sshd with a password login.
    ASSERT_TRUE(reaches("/servers/add")) << at().toStdString();
    auto* form = find<AddServerScreen>();
    ASSERT_TRUE(form);
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("nameField"), serverName));
    ASSERT_NO_FATAL_FAILURE(
        click(find<QWidget>(QStringLiteral("protocolCard_%1").arg(int(AddServerScreen::Protocol::sftp)))));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("hostField"), QStringLiteral("127.0.0.1")));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("portField"), servers.at("SSH_PORT")));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("usernameField"), servers.at("USER_PASSWORD")));
    ASSERT_NO_FATAL_FAILURE(click(
        find<QWidget>(QStringLiteral("methodCard_%1").arg(int(AddServerScreen::AuthMethod::password)))));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("passwordField"), servers.at("PASSWORD")));
    shoot("add-server");

    // Testing the login meets the server's host key for the first time.
    ASSERT_NO_FATAL_FAILURE(click(find<QVButton>("testButton")));
    auto* accept = find<QVButton>("trustAccept");
    ASSERT_TRUE(accept) << "no trust prompt";
    shoot("trust-prompt");
    ASSERT_NO_FATAL_FAILURE(click(accept));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->testResult() == AddServerScreen::TestResult::success; },
                                kStepTimeoutMs))
        << form->bannerText().toStdString();
    shoot("connection-tested");

    // Saved: the app opens the new server's browser.
    ASSERT_NO_FATAL_FAILURE(click(find<QVButton>("saveButton")));
    ASSERT_TRUE(reaches([](const QString& now) { return now.startsWith("/browser/"); }))
        << at().toStdString();
    const QString serverId = router->currentLocation().segments().value(1);
    ASSERT_FALSE(serverId.isEmpty());

    // The browser connects and lists the home folder.
    FileBrowserScreenWrapper* page = browser();
    ASSERT_TRUE(page) << "no browser screen";
    FileBrowserScreen* screen = page->screen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lists(screen, notes); }, kStepTimeoutMs))
        << "the home folder is not listed";
    EXPECT_EQ(QDir::cleanPath(screen->params().currentPath), QDir::cleanPath(servers.at("HOME_PASSWORD")));
    shoot("browser-home");

    // Three files dropped from the file manager, one of 64 MiB (sparse, so
    // quick to make). What the transfers panel shows is recorded as it
    // changes, to see them move.
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    struct Upload
    {
        QString name;
        QByteArray bytes; // empty for the big one
        qint64 size;
    };
    const qint64 big = qint64(64) << 20;
    const QList<Upload> uploads{
        {QStringLiteral("road-%1-readme.txt").arg(tag), "dropped on the road\n", 20},
        {QStringLiteral("road-%1-data.json").arg(tag), R"({"road": true})", 14},
        {QStringLiteral("road-%1-big.bin").arg(tag), {}, big},
    };
    QStringList dropped;
    for (const Upload& u : uploads) {
        QFile file(local.filePath(u.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        if (u.bytes.isEmpty()) {
            ASSERT_TRUE(file.resize(u.size));
        } else {
            file.write(u.bytes);
        }
        file.close();
        ASSERT_EQ(sizeOf(file.fileName()), u.size);
        dropped << file.fileName();
        remoteNames << u.name;
    }
    // Mounted from the start, shown once it has rows.
    auto* panel = screen->findChild<TransfersPanel*>(QStringLiteral("browserTransfersPanel"));
    ASSERT_TRUE(panel) << "no transfers panel";
    // Per direction and file name, the statuses the panel showed.
    std::map<std::pair<TransferDirection, QString>, std::set<TransferItemStatus>> seen;
    bool bigShownMoving = false;
    auto record = [&] {
        for (const TransferItemData& t : panel->model()->rows()) {
            seen[{t.direction, t.fileName}].insert(t.status);
            if (t.fileName == uploads[2].name && t.status != TransferItemStatus::completed &&
                t.transferredBytes < t.totalBytes)
                bigShownMoving = true;
        }
    };
    auto shown = [&](TransferDirection direction, const QString& name, TransferItemStatus status) {
        return seen[{direction, name}].count(status) > 0;
    };
    TransfersPanelModel* rows = panel->model();
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, panel, record);
    QObject::connect(rows, &QAbstractItemModel::dataChanged, panel, record);
    QObject::connect(rows, &QAbstractItemModel::modelReset, panel, record);
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, panel, record);
    ASSERT_NO_FATAL_FAILURE(drop(screen, dropped));
    // Done when every upload was shown completed, each file is on the server
    // whole, and the listing, reloaded after each completed upload, is back
    // and shows them.
    bool shotMoving = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (bigShownMoving && !shotMoving) {
                shotMoving = true;
                shoot("uploading");
            }
            for (const Upload& u : uploads) {
                if (!shown(TransferDirection::upload, u.name, TransferItemStatus::completed) ||
                    sizeOf(remoteFile(u.name)) != u.size || !lists(screen, u.name))
                    return false;
            }
            return !page->controller()->isLoading();
        },
        kStepTimeoutMs))
        << "the dropped files did not all arrive";
    shoot("uploaded");
    for (const Upload& u : uploads) {
        if (!u.bytes.isEmpty()) {
            EXPECT_EQ(contentOf(remoteFile(u.name)), u.bytes) << u.name.toStdString();
        }
    }
    EXPECT_TRUE(bigShownMoving) << "the panel never showed the big upload before it completed";

    // Download one back: context menu, Download, and the folder asked for
    // through its dialog.
    const QString downloads = local.filePath(QStringLiteral("downloads"));
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_NO_FATAL_FAILURE(chooseInContextMenu(screen, uploads[0].name, BrowserContextAction::download));
    auto* folderDialog = findTopLevel<QFileDialog>();
    ASSERT_TRUE(folderDialog) << "no folder question";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(folderDialog, kStepTimeoutMs));
    auto* folderName = folderDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(folderName);
    ASSERT_NO_FATAL_FAILURE(type(folderName, downloads));
    shoot("download-folder");
    QTest::keyClick(folderName, Qt::Key_Return);
    const QString downloaded = downloads + '/' + uploads[0].name;
    // Done when the file is here whole, the panel showed the download
    // completed and the listing it reloads is back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return contentOf(downloaded) == uploads[0].bytes &&
                   shown(TransferDirection::download, uploads[0].name, TransferItemStatus::completed) &&
                   !page->controller()->isLoading();
        },
        kStepTimeoutMs))
        << "the download did not arrive";
    // A download gets the modes the user's umask gives new files, like any
    // other file the user makes; never private by our choice.
    const mode_t userMask = ::umask(0);
    ::umask(userMask);
    QT_STATBUF info;
    ASSERT_EQ(QT_STAT(QFile::encodeName(downloaded).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~userMask) << "umask " << std::oct << userMask;
    shoot("downloaded");

    // Edit a text file in the editor and save it: the file on the server
    // changes.
    ASSERT_NO_FATAL_FAILURE(chooseInContextMenu(screen, notes, BrowserContextAction::edit));
    auto* editor = find<CodeEditorDialog>(QStringLiteral("codeEditorDialog"));
    ASSERT_TRUE(editor) << "no editor";
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->view()->text() == "written before the road\n"; },
                                kStepTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(click(editor->view()));
    QTest::keyClick(editor->view(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->view(), QStringLiteral("edited on the road"));
    QTest::keyClick(editor->view(), Qt::Key_Return);
    ASSERT_TRUE(editor->hasChanges());
    shoot("editor");
    // Ctrl+S is a window shortcut: it needs the window active again after
    // the folder dialog, as it is for a user typing into it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(session.window.get(), kStepTimeoutMs));
    QTest::keyClick(editor->view(), Qt::Key_S, Qt::ControlModifier);
    const QByteArray edited = "written before the road\nedited on the road\n";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return contentOf(remoteFile(notes)) == edited && !editor->hasChanges() && !editor->isSaving();
        },
        kStepTimeoutMs))
        << "the edit did not reach the server: " << contentOf(remoteFile(notes)).toStdString();
    shoot("saved");
    ASSERT_NO_FATAL_FAILURE(click(find<QVButton>(QStringLiteral("editorClose"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.window->findChild<CodeEditorDialog*>() == nullptr; },
                                kStepTimeoutMs))
        << "the editor did not close";

    // Sign out from the settings, opened from the browser's sidebar.
    ASSERT_NO_FATAL_FAILURE(click(find<QVSidebarItem>(QStringLiteral("browserSettingsItem"))));
    ASSERT_TRUE(reaches("/settings")) << at().toStdString();
    auto* settings = find<SettingsScreen>();
    ASSERT_TRUE(settings);
    shoot("settings");
    ASSERT_NO_FATAL_FAILURE(click(settings->accountSection()->logoutButton()));
    auto* confirmLogout = find<QVButton>(QStringLiteral("confirmLogoutButton"));
    ASSERT_TRUE(confirmLogout) << "no sign-out confirmation";
    ASSERT_NO_FATAL_FAILURE(click(confirmLogout));
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    auto repository = session.container->read(serversRepositoryProvider.ref());
    auto keychain = session.container->read(keychainServiceProvider.ref());
    EXPECT_TRUE(wait(repository->getAllServers()).isEmpty()) << "signing out keeps no server on the device";
    EXPECT_EQ(wait(keychain->getPassword(serverId)), std::nullopt);
    shoot("signed-out");

    // Sign in again: the server comes back from the account with its password.
    login = find<LoginScreen>();
    ASSERT_TRUE(login);
    ASSERT_NO_FATAL_FAILURE(type(login->emailField(), email));
    ASSERT_NO_FATAL_FAILURE(type(login->passwordField(), accountPassword));
    ASSERT_NO_FATAL_FAILURE(click(login->submitButton()->button()));
    ASSERT_TRUE(reaches(QStringLiteral("/browser/") + serverId)) << at().toStdString();
    const QList<ServerModel> synced = wait(repository->getAllServers());
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced.front().name, serverName);
    EXPECT_EQ(synced.front().port, servers.at("SSH_PORT").toInt());
    // Compared, not printed: a password stays out of the test's output.
    EXPECT_TRUE(wait(keychain->getPassword(serverId)) == servers.at("PASSWORD"))
        << "the password did not come back";
    shoot("signed-in-again");

    // The synced server opens from the sidebar with the password that came
    // back, and lists the home folder with the files of this road.
    page = browser();
    ASSERT_TRUE(page) << "no browser screen";
    QVSidebarServerItem* item = page->screen()->serverItem(serverId, false);
    ASSERT_TRUE(item);
    ASSERT_NO_FATAL_FAILURE(click(item->findChild<QVSidebarItem*>()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
            return page && page->screen() && page->controller()->isConnected() &&
                   lists(page->screen(), uploads[2].name) &&
                   !session.root->routerView()->isTransitionRunning();
        },
        kStepTimeoutMs))
        << "the synced server did not connect";
    shoot("reconnected");
}

} // namespace

int main(int argc, char** argv)
{
    return quorvanth::testing::road::runRoads(argc, argv, "1440x900x24", display);
}
