// Every control a user can reach, pressed once, in the application as it
// starts for real (its engine, boxes and secure store in a fresh data
// folder) against the local account service and sshd, in one window size
// per run: wide (1440 × 900) or compact (480 × 800), chosen by
// QV_WALK_WINDOW. Signed out, the walk presses what the welcome and account
// pages offer; then it registers through the form, adds the sshd through
// the form (trusting its host key) and walks the browser, the Node.js
// dashboard, the transfers, the settings and every page and dialog that
// opens on the way (see control_walker.h). Signing out, deleting the
// account and quitting come last. Any control without a visible effect that
// the list below does not explain fails the test; a crash or sanitizer
// report names the control that was pressed.

#include "app/app_main.h"
#include "app/quorvanth_app.h"
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "bridge_generated/engine_lib.h"
#include "core/di/app_providers.h"
#include "core/di/provider_container.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/frameless_window.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/auth/views/login_screen.h"
#include "features/auth/views/register_screen.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_text_field.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/servers/views/add_server_screen.h"
#include "features/settings/views/settings_screen.h"
#include "features/settings/widgets/account_sections.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text_field.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"
#include "walk/control_walker.h"
#include "walk/crash_journal.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using namespace quorvanth::testing::walk;

namespace {

constexpr int kStepTimeoutMs = 120000;

QSize g_windowSize;

// Controls that do nothing a user sees when pressed, and why that is right.
InertControls inertControls()
{
    return {
        {QStringLiteral("quorvanth::QVIconButton:pauseAllButton"),
         QStringLiteral("Pause All is shown while transfers run, but pausing every transfer at once is not "
                        "offered yet")},
        {QStringLiteral("quorvanth::QVSidebarItem:Walk sshd"),
         QStringLiteral("choosing the server whose files are open keeps them open")},
        {QStringLiteral("quorvanth::QVIconButton:previewReset"),
         QStringLiteral(
             "Reset shows the picture at its fitted size; a picture that was not zoomed stays as it is")},
        {QStringLiteral("quorvanth::ConsoleKey:Esc"),
         QStringLiteral(
             "Esc sends the escape key to the remote shell; at a shell prompt with nothing running it "
             "shows nothing")},
        {QStringLiteral("quorvanth::QVIconButton:Execute"),
         QStringLiteral(
             "Execute runs what is typed on the command line; with the line empty there is nothing to "
             "run (Enter on a typed command is pressed when the console opens)")},
        {QStringLiteral("quorvanth::QVIconButton:Save Current Command"),
         QStringLiteral(
             "Save Current Command saves what is typed on the command line; with the line empty there is "
             "nothing to save")},
    };
}

class ControlWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CrashJournal::install();
        servers = quorvanth::testing::readServersEnv(qEnvironmentVariable("QV_TEST_SERVERS"));
        tag = QStringLiteral("walk-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));

        StartupOptions options = defaultStartupOptions();
        const QString engine = QStringLiteral(QV_PELARIM);
        options.engineCandidates =
            defaultEngineCandidates(QFileInfo(engine).absolutePath() + QStringLiteral("/../bin"),
                                    [](void* handle, const QString& description) {
                                        return bridge::EngineLib::instance().init(handle, description);
                                    });
        session = runTask(startApplication(std::move(options)));
        ASSERT_TRUE(session.engineAvailable) << "the engine did not load from " << engine.toStdString();
        ASSERT_TRUE(session.window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(session.window.get(), kStepTimeoutMs));
        session.window->setMinimumSize(g_windowSize);
        session.window->resize(g_windowSize);
        ASSERT_TRUE(QTest::qWaitFor([&] { return session.window->size() == g_windowSize; }, kStepTimeoutMs))
            << session.window->width() << "×" << session.window->height();
        router = session.container->read(appRouterProvider.ref());
    }

    void TearDown() override
    {
        if (walker) {
            std::cout << "control walk: " << walker->pressedCount() << " presses\n";
            for (const QString& line : walker->journal())
                std::cout << "  " << line.toStdString() << '\n';
        }
        walker.reset();
        router.reset();
        session.window.reset();
        if (!remoteFolder.isEmpty())
            QDir(remoteFolder).removeRecursively();
    }

    bool reaches(const std::function<bool(const QString&)>& matches)
    {
        return QTest::qWaitFor(
            [&] {
                return matches(router->currentLocation().path()) && !router->isNavigating() &&
                       !session.root->routerView()->isTransitionRunning() &&
                       session.root->routerView()->currentPage();
            },
            kStepTimeoutMs);
    }
    bool reaches(const QString& path)
    {
        return reaches([path](const QString& now) { return now == path; });
    }
    QString at() const { return router->currentLocation().toString(); }

    template <class W> W* find(const QString& name = {})
    {
        W* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (W* w : session.window->findChildren<W*>(name)) {
                    if (w->isVisible())
                        found = w;
                }
                return found != nullptr;
            },
            kStepTimeoutMs);
        return found;
    }

    // The visible one of two widgets named `a` or `b` (with `n` filled in).
    QWidget* findEither(const QString& a, const QString& b, int n)
    {
        QWidget* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& name : {a.arg(n), b.arg(n)}) {
                    for (QWidget* w : session.window->findChildren<QWidget*>(name)) {
                        if (w->isVisible())
                            found = w;
                    }
                }
                return found != nullptr;
            },
            kStepTimeoutMs);
        return found;
    }

    // The visible kit button named `name`, or (in the compact form's bottom
    // bar) the visible one whose label starts with `label`.
    QVButton* findButton(const QString& name, const QString& label)
    {
        QVButton* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QVButton* b : session.window->findChildren<QVButton*>()) {
                    if (b->isVisible() && (b->objectName() == name || b->label().startsWith(label)))
                        found = b;
                }
                return found != nullptr;
            },
            kStepTimeoutMs);
        return found;
    }

    static void click(QWidget* w)
    {
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
        // Scrolled to first, as a user would on a small window.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p))
                area->ensureWidgetVisible(w);
        }
        QWidget* top = w->window();
        const QPoint point = w->mapTo(top, w->rect().center());
        QTest::mouseMove(top->windowHandle(), point);
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, point);
    }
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

    // The test's own folder in the sshd user's home: a text file, a
    // picture, an archive, a folder and a file the user may not read.
    void makeRemoteFolder()
    {
        const QString home = servers.at("HOME_WALK");
        struct stat owner
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(home).constData(), &owner), 0);
        remoteFolder = home + '/' + tag;
        auto own = [&](const QString& path) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner.st_uid, owner.st_gid), 0);
        };
        ASSERT_TRUE(QDir().mkpath(remoteFolder + '/' + tag + QStringLiteral("-folder")));
        own(remoteFolder);
        own(remoteFolder + '/' + tag + QStringLiteral("-folder"));
        auto put = [&](const QString& name, const QByteArray& bytes, bool owned) {
            QFile file(remoteFolder + '/' + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            file.close();
            if (owned)
                own(file.fileName());
        };
        put(tag + QStringLiteral("-notes.txt"), "notes of the walk\n", true);
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        put(tag + QStringLiteral("-picture.png"), png, true);
        put(tag + QStringLiteral("-locked.bin"), QByteArray(4096, 'x'), false);
        ASSERT_EQ(
            ::chmod(QFile::encodeName(remoteFolder + '/' + tag + QStringLiteral("-locked.bin")).constData(),
                    0),
            0);
    }

    std::map<QString, QString> servers;
    QString tag;
    QString remoteFolder;
    AppSession session;
    std::shared_ptr<Router> router;
    std::unique_ptr<ControlWalker> walker;
};

TEST_F(ControlWalk, EveryControlOfEveryPageAndDialogDoesWhatAUserCanSee)
{
    ASSERT_TRUE(reaches("/")) << at().toStdString();
    ASSERT_NO_FATAL_FAILURE(makeRemoteFolder());
    QTemporaryDir local;
    ASSERT_TRUE(local.isValid());
    const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);

    QString serverId;
    ControlWalker::Setup setup;
    setup.window = session.window.get();
    setup.root = session.root;
    setup.router = router;
    setup.inert = inertControls();
    setup.pressedLast = {QStringLiteral("logoutButton"),
                         QStringLiteral("confirmLogoutButton"),
                         QStringLiteral("deleteAccountButton"),
                         QStringLiteral("confirmDeleteButton"),
                         QStringLiteral("Delete Server :: quorvanth::QVButton:deleteConfirm"),
                         QStringLiteral("windowButton_close")};
    // A crash ends the walk: the console comes after the rest of its page.
    // Leaving the folder, disconnecting, deleting and resetting the settings
    // change most, so they come after the others of their page or menu.
    setup.pressedLate = {QStringLiteral("resetButton"),
                         QStringLiteral("QVTappable:Delete"),
                         QStringLiteral("Delete File :: quorvanth::QVButton:Delete"),
                         QStringLiteral("Delete Folder :: quorvanth::QVButton:Delete"),
                         QStringLiteral("row double click"),
                         QStringLiteral("browserUp"),
                         QStringLiteral("browserBack"),
                         QStringLiteral("QVText:"),
                         QStringLiteral("Disconnect"),
                         QStringLiteral("SshConsole"),
                         QStringLiteral(":SSH")};
    setup.rowContainers = {QStringLiteral("folderTree")};
    setup.rowGestures = {
        {QStringLiteral("quorvanth::QVFileListView"),
         {Control::Kind::rowClick, Control::Kind::rowMenu, Control::Kind::rowDouble}},
        {QStringLiteral("quorvanth::CompactFileList"), {Control::Kind::rowHold, Control::Kind::rowClick}},
    };
    setup.neutralRoutes = {QStringLiteral("/transfers"), QStringLiteral("/settings"),
                           QStringLiteral("/login"), QStringLiteral("/register")};
    setup.rowAllowed = [this](const QString& row) { return row.startsWith(tag); };
    setup.watchedFolders = {remoteFolder, downloads};
    // The start form runs a script that is not there (with PM2 or without):
    // the start fails, and its error is what Start must show.
    setup.chooseFirst = {QStringLiteral("startMode_nodeScript")};
    setup.typeInto = {
        {QStringLiteral("sshConsoleInput"), QStringLiteral("ls\n")},
        {QStringLiteral("startScriptPath"), tag + QStringLiteral("-missing.js")},
        {QStringLiteral("startWorkingDirectory"),
         remoteFolder + '/' + tag + QStringLiteral("-missing-folder")},
    };
    setup.routeName = [&serverId](const QString& path) {
        QString name = path;
        if (!serverId.isEmpty())
            name.replace(serverId, QStringLiteral(":id"));
        return name;
    };
    // A list draws its selection itself. A folder listed again unchanged
    // (Refresh) shows the same rows: that the server was asked and answered
    // is the effect, so the listings shown count too.
    setup.extraState = [&] {
        auto* browser = qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
        if (!browser || !browser->screen())
            return QString();
        QString state =
            QStringLiteral("listing %1 selected ").arg(browser->controller()->listingGeneration()) +
            browser->screen()->selectedNames().join(',');
        if (FileBrowserCompactScreen* compact = browser->screen()->compactScreen())
            state += QStringLiteral(" compact ") + compact->selectedNames().join(',') +
                     (compact->isMultiSelect() ? QStringLiteral(" choosing") : QString());
        return state;
    };
    // The browser works in the test's folder: whenever the walk comes back
    // to it elsewhere (a page built anew starts at home), it goes there.
    setup.arrive = [&](const QString& name) {
        if (name != QStringLiteral("/browser/:id") || !QFileInfo(remoteFolder).isDir())
            return;
        QPointer<FileBrowserScreenWrapper> browser =
            qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
        // A folder still being opened (a step up the path strip) is where
        // the browser is about to be: wait for it, then come back.
        (void)QTest::qWaitFor([&] { return !browser || !browser->controller()->isLoading(); },
                              kStepTimeoutMs);
        if (!browser || !browser->controller()->isConnected() ||
            browser->controller()->currentPath() == remoteFolder)
            return;
        ControlWalker::setStep(QStringLiteral("back into the test's folder"));
        browser->controller()->navigate(remoteFolder);
        (void)QTest::qWaitFor(
            [&] {
                return !browser || (browser->controller()->currentPath() == remoteFolder &&
                                    !browser->controller()->isLoading());
            },
            kStepTimeoutMs);
    };
    walker = std::make_unique<ControlWalker>(setup);

    // Signed out: the welcome page and the account pages it leads to.
    walker->walkRoute(QStringLiteral("/"));
    walker->walkFoundRoutes();

    // A new account through the form.
    router->go(QStringLiteral("/register"));
    ASSERT_TRUE(reaches("/register")) << at().toStdString();
    auto* registration = find<RegisterScreen>();
    ASSERT_TRUE(registration);
    const QString email = tag + QStringLiteral("@example.com");
    const QString accountPassword = QStringLiteral("walk test account password");
    ASSERT_NO_FATAL_FAILURE(type(registration->emailField()->lineEdit(), email));
    ASSERT_NO_FATAL_FAILURE(type(registration->passwordField()->lineEdit(), accountPassword));
    ASSERT_NO_FATAL_FAILURE(type(registration->confirmField()->lineEdit(), accountPassword));
    ASSERT_NO_FATAL_FAILURE(click(registration->submitButton()->button()));
    ASSERT_TRUE(reaches("/recovery-key-setup")) << at().toStdString();
    walker->walkRoute(QStringLiteral("/recovery-key-setup"));
    walker->walkFoundRoutes();

    // The walk's own sshd user (stand-in Node.js tools) with a password,
    // through the form.
    router->go(QStringLiteral("/servers/add"));
    ASSERT_TRUE(reaches("/servers/add")) << at().toStdString();
    ASSERT_TRUE(find<AddServerScreen>());
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("nameField"), QStringLiteral("Walk sshd")));
    // The wide form shows the protocols as cards, the compact one as segments.
    ASSERT_NO_FATAL_FAILURE(
        click(findEither(QStringLiteral("protocolCard_%1"), QStringLiteral("protocolSegment_%1"),
                         int(AddServerScreen::Protocol::sftp))));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("hostField"), QStringLiteral("127.0.0.1")));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("portField"), servers.at("SSH_PORT")));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("usernameField"), servers.at("USER_WALK")));
    ASSERT_NO_FATAL_FAILURE(click(
        find<QWidget>(QStringLiteral("methodCard_%1").arg(int(AddServerScreen::AuthMethod::password)))));
    ASSERT_NO_FATAL_FAILURE(type(find<QVTextField>("passwordField"), servers.at("PASSWORD")));
    ASSERT_NO_FATAL_FAILURE(click(findButton(QStringLiteral("testButton"), QStringLiteral("Test"))));
    auto* accept = find<QVButton>("trustAccept");
    ASSERT_TRUE(accept) << "no trust prompt";
    ASSERT_NO_FATAL_FAILURE(click(accept));
    auto* form = find<AddServerScreen>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->testResult() == AddServerScreen::TestResult::success; },
                                kStepTimeoutMs))
        << form->bannerText().toStdString();
    ASSERT_NO_FATAL_FAILURE(click(findButton(QStringLiteral("saveButton"), QStringLiteral("Add Server"))));
    ASSERT_TRUE(reaches([](const QString& now) { return now.startsWith("/browser/"); }))
        << at().toStdString();
    serverId = router->currentLocation().segments().value(1);
    ASSERT_FALSE(serverId.isEmpty());
    auto* page = qobject_cast<FileBrowserScreenWrapper*>(session.root->routerView()->currentPage());
    ASSERT_TRUE(page);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return page->controller()->isConnected() && !page->controller()->isLoading(); },
                        kStepTimeoutMs));

    // A failed and a cancelled transfer in the panel: one the server refuses
    // to read, one cancelled before it ran.
    auto queue = session.container->read(transferQueueServiceProvider.ref());
    auto clock = session.container->read(clockProvider.ref());
    queue->setAutoRetry(false);
    const QString locked = tag + QStringLiteral("-locked.bin");
    const TransferModel refused = TransferModel::download(*clock, locked, local.filePath(locked),
                                                          remoteFolder + '/' + locked, serverId, 4096);
    const QString notes = tag + QStringLiteral("-notes.txt");
    const TransferModel cancelled = TransferModel::download(*clock, notes, local.filePath(notes),
                                                            remoteFolder + '/' + notes, serverId, 18);
    queue->enqueue(refused);
    queue->enqueue(cancelled);
    queue->cancel(cancelled.id);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int finished = 0;
            for (const TransferModel& t : queue->historyTransfers())
                finished += (t.id == refused.id && t.status == TransferStatus::failed) ||
                            (t.id == cancelled.id && t.status == TransferStatus::cancelled);
            return finished == 2;
        },
        kStepTimeoutMs))
        << "the seeded transfers did not end failed and cancelled";

    // The walk's own processes, one under PM2 and one plain, so the
    // dashboard has both kinds of card to press: its sshd user runs nothing
    // else. The script lies outside the walked folder.
    {
        const QString home = servers.at("HOME_WALK");
        const QString script = home + QStringLiteral("/app-") + tag + QStringLiteral(".js");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("setInterval(() => {}, 1000)\n");
        file.close();
        auto actions = session.container->read(processActionsProvider.ref());
        runTask(actions->startProcess(home, tag + QStringLiteral("-app"), script, serverId));
        runTask(actions->startProcessNohup(home, std::nullopt, script, serverId));
    }

    // Everything reachable from the browser, the Node.js dashboard first.
    walker->walkRoute(QStringLiteral("/nodejs/") + serverId);
    walker->walkRoute(QStringLiteral("/browser/") + serverId);
    walker->walkFoundRoutes();
    for (const QString& route :
         {QStringLiteral("/transfers"), QStringLiteral("/settings"), QStringLiteral("/servers")})
        walker->walkRoute(route);
    walker->walkFoundRoutes();

    // Last: remove the server, sign out (and in again), delete the
    // account, quit.
    // Wide, from the sidebar's menu; compact (no sidebar), from the server
    // list's card, where the browser's back leads.
    if (AdaptiveContext::isCompact(*session.window)) {
        router->go(QStringLiteral("/servers"));
        ASSERT_TRUE(reaches("/servers")) << at().toStdString();
        // The card's own delete button (the walker presses a card as one).
        Control remove;
        remove.widget = find<QWidget>(QStringLiteral("deleteButton"));
        ASSERT_TRUE(remove.widget) << "the server list shows no server";
        remove.id = QStringLiteral("deleteButton");
        if (walker->press(remove, QStringLiteral("remove server")))
            walker->pressById(QStringLiteral("deleteConfirm"), QStringLiteral("remove server"));
    } else {
        router->go(QStringLiteral("/browser/") + serverId);
        ASSERT_TRUE(reaches(QStringLiteral("/browser/") + serverId)) << at().toStdString();
        if (walker->pressById(QStringLiteral("right click:quorvanth::QVSidebarItem:Walk sshd"),
                              QStringLiteral("remove server")) &&
            walker->pressById(QStringLiteral("Delete"), QStringLiteral("remove server")))
            walker->pressById(QStringLiteral("deleteConfirm"), QStringLiteral("remove server"));
    }
    // The browser of a removed server leaves by itself; then to the settings.
    ASSERT_TRUE(reaches([](const QString& now) { return !now.startsWith("/browser/"); }))
        << at().toStdString();
    router->go(QStringLiteral("/settings"));
    ASSERT_TRUE(reaches("/settings")) << at().toStdString();
    if (walker->openAndWalk(QStringLiteral("logoutButton")))
        walker->pressById(QStringLiteral("confirmLogoutButton"), QStringLiteral("/settings > sign out"));
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    auto* login = find<LoginScreen>();
    ASSERT_TRUE(login);
    ASSERT_NO_FATAL_FAILURE(type(login->emailField()->lineEdit(), email));
    ASSERT_NO_FATAL_FAILURE(type(login->passwordField()->lineEdit(), accountPassword));
    ASSERT_NO_FATAL_FAILURE(click(login->submitButton()->button()));
    ASSERT_TRUE(reaches([](const QString& now) { return now != "/login"; })) << at().toStdString();
    router->go(QStringLiteral("/settings"));
    ASSERT_TRUE(reaches("/settings")) << at().toStdString();
    // The deletion asks twice: whether, then the account's password.
    if (walker->openAndWalk(QStringLiteral("deleteAccountButton")) &&
        walker->pressById(QStringLiteral("confirmDeleteButton"),
                          QStringLiteral("/settings > delete account"))) {
        QLineEdit* password = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QLineEdit* edit : walker->topLayer()->findChildren<QLineEdit*>()) {
                    if (edit->isVisible() && edit->echoMode() == QLineEdit::Password)
                        password = edit;
                }
                return password != nullptr;
            },
            kStepTimeoutMs))
            << "no password field to confirm the deletion";
        ASSERT_NO_FATAL_FAILURE(type(password, accountPassword));
        ControlWalker::setStep(QStringLiteral("/settings > delete account > password, Enter"));
        QTest::keyClick(password, Qt::Key_Return);
    }
    ASSERT_TRUE(reaches([](const QString& now) { return now == "/" || now == "/login"; }))
        << at().toStdString();
    walker->pressById(QStringLiteral("windowButton_close"), QStringLiteral("quit"));
    EXPECT_FALSE(session.window->isVisible()) << "the window stayed open";

    EXPECT_TRUE(walker->failures().isEmpty()) << walker->failures().join('\n').toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    // A window of the size asked for, on the offscreen platform (the X
    // keyboard library trips the address sanitizer): its one screen is as
    // large as the window.
    const QString window = qEnvironmentVariable("QV_WALK_WINDOW", QStringLiteral("1440x900"));
    g_windowSize = QSize(window.section('x', 0, 0).toInt(), window.section('x', 1, 1).toInt());
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "cache"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    const QString config = home.filePath(QStringLiteral("screen.json"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return 2;
        file.write(QStringLiteral(R"({"screens":[{"name":"walk","x":0,"y":0,"width":%1,"height":%2,)"
                                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                       .arg(g_windowSize.width())
                       .arg(g_windowSize.height())
                       .toUtf8());
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("LANGUAGE", "en");
    qputenv("LC_ALL", "en_US.UTF-8");
    const auto account = quorvanth::testing::readServersEnv(qEnvironmentVariable("QV_ACCOUNT_ENV"));
    qputenv("QUORVANTH_ACCOUNT_API_URL", account.at("QV_ACCOUNT_API_URL").toUtf8());
    qputenv("QUORVANTH_ACCOUNT_CA_FILE", account.at("QV_ACCOUNT_CA_FILE").toUtf8());
    QApplication app(argc, argv);
    nameApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
