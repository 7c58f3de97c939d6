// The whole road a new user walks, in a real X display (Xvfb, the xcb
// platform), through the application as it starts for real (its engine, its
// boxes and secure store in a fresh data folder, the Secret Service of a
// private session) against the local account service and sshd: every step
// is driven through the widgets with mouse and key events, and each step
// leaves a screenshot in the build's screenshot folder.

#include "app/app_main.h"
#include "app/quorvanth_app.h"
#include "app/router/app_router_provider.h"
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
#include "features/onboarding/views/welcome_screen.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/views/add_server_screen.h"
#include "shared/services/keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_text_field.h"
#include "support/run_task.h"
#include "support/test_servers_env.h"
#include "support/x_session.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::XSession;

namespace {

// Generous: the sign-in hashing and the first SSH handshakes run on a
// loaded CI machine; nothing waits longer than it has to.
constexpr int kStepTimeoutMs = 120000;

XSession* display = nullptr;

std::map<QString, QString> readEnvFile(const char* variable)
{
    return quorvanth::testing::readServersEnv(qEnvironmentVariable(variable));
}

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
        W* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (W* w : session.window->findChildren<W*>(name)) {
                    if (w->isVisible()) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            kStepTimeoutMs);
        return found;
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

    static void click(QWidget* w)
    {
        ASSERT_TRUE(w);
        scrollTo(w);
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseMove(w, w->rect().center());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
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

    std::map<QString, QString> servers;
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

    // Welcome: a fresh installation starts signed out.
    ASSERT_TRUE(reaches("/")) << at().toStdString();
    auto* welcome = find<WelcomeScreen>();
    ASSERT_TRUE(welcome);
    shoot("welcome");
    click(welcome->getStartedButton());

    // Sign-in, and from there to a new account.
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    auto* login = find<LoginScreen>();
    ASSERT_TRUE(login);
    shoot("sign-in");
    click(login->signUpLink());

    // Register.
    ASSERT_TRUE(reaches("/register")) << at().toStdString();
    auto* registration = find<RegisterScreen>();
    ASSERT_TRUE(registration);
    type(registration->emailField(), email);
    type(registration->passwordField(), accountPassword);
    type(registration->confirmField(), accountPassword);
    shoot("register");
    click(registration->submitButton()->button());

    // The recovery key, shown once; saved, then on.
    ASSERT_TRUE(reaches("/recovery-key-setup")) << at().toStdString();
    auto* recovery = find<RecoveryKeySetupScreen>();
    ASSERT_TRUE(recovery);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recovery->isGenerating(); }, kStepTimeoutMs));
    ASSERT_FALSE(recovery->hasFailed());
    ASSERT_FALSE(recovery->shownKey().isEmpty());
    shoot("recovery-key");
    click(recovery->confirmBox());
    ASSERT_TRUE(recovery->isConfirmed());
    click(recovery->continueButton()->button());

    // Add the sshd with a password login.
    ASSERT_TRUE(reaches("/servers/add")) << at().toStdString();
    auto* form = find<AddServerScreen>();
    ASSERT_TRUE(form);
    type(find<QVTextField>("nameField"), serverName);
    click(find<QWidget>(QStringLiteral("protocolCard_%1").arg(int(AddServerScreen::Protocol::sftp))));
    type(find<QVTextField>("hostField"), QStringLiteral("127.0.0.1"));
    type(find<QVTextField>("portField"), servers.at("SSH_PORT"));
    type(find<QVTextField>("usernameField"), servers.at("USER_PASSWORD"));
    click(find<QWidget>(QStringLiteral("methodCard_%1").arg(int(AddServerScreen::AuthMethod::password))));
    type(find<QVTextField>("passwordField"), servers.at("PASSWORD"));
    shoot("add-server");

    // Testing the login meets the server's host key for the first time.
    click(find<QVButton>("testButton"));
    auto* accept = find<QVButton>("trustAccept");
    ASSERT_TRUE(accept) << "no trust prompt";
    shoot("trust-prompt");
    click(accept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->testResult() == AddServerScreen::TestResult::success; },
                                kStepTimeoutMs))
        << form->bannerText().toStdString();
    shoot("connection-tested");

    // Saved: the app opens the new server's browser.
    click(find<QVButton>("saveButton"));
    ASSERT_TRUE(reaches([](const QString& now) { return now.startsWith("/browser/"); }))
        << at().toStdString();
    const QString serverId = router->currentLocation().segments().value(1);
    ASSERT_FALSE(serverId.isEmpty());
    shoot("browser");

    // Sign out. There is no control for it yet, so this one step goes
    // through the sign-in state's own call; everything else is the UI.
    wait(session.container->read(authProvider.ref())->logout());
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    auto repository = session.container->read(serversRepositoryProvider.ref());
    auto keychain = session.container->read(keychainServiceProvider.ref());
    EXPECT_TRUE(wait(repository->getAllServers()).isEmpty()) << "signing out keeps no server on the device";
    EXPECT_EQ(wait(keychain->getPassword(serverId)), std::nullopt);
    shoot("signed-out");

    // Sign in again: the server comes back from the account with its password.
    login = find<LoginScreen>();
    ASSERT_TRUE(login);
    type(login->emailField(), email);
    type(login->passwordField(), accountPassword);
    click(login->submitButton()->button());
    ASSERT_TRUE(reaches(QStringLiteral("/browser/") + serverId)) << at().toStdString();
    const QList<ServerModel> synced = wait(repository->getAllServers());
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced.front().name, serverName);
    EXPECT_EQ(synced.front().port, servers.at("SSH_PORT").toInt());
    // Compared, not printed: a password stays out of the test's output.
    EXPECT_TRUE(wait(keychain->getPassword(serverId)) == servers.at("PASSWORD")) << "the password did not come back";
    shoot("signed-in-again");
}

} // namespace

int main(int argc, char** argv)
{
    // A fresh data folder: the boxes, the secure store and the caches of
    // this run only. The Secret Service comes from the private session that
    // the test runs in.
    QTemporaryDir home;
    for (const char* sub : {"data", "config", "cache"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    XSession x(XSession::Options{true, "1440x900x24"});
    display = &x;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("LANGUAGE", "en");
    qputenv("LC_ALL", "en_US.UTF-8");
    // Without a display the test fails in SetUp with the reason, rather than
    // the application failing to start.
    qputenv("QT_QPA_PLATFORM", x.error.isEmpty() ? "xcb" : "offscreen");
    // The account service the fixture started, as `make run` points the app at it.
    const auto account = readEnvFile("QV_ACCOUNT_ENV");
    qputenv("QUORVANTH_ACCOUNT_API_URL", account.at("QV_ACCOUNT_API_URL").toUtf8());
    qputenv("QUORVANTH_ACCOUNT_CA_FILE", account.at("QV_ACCOUNT_CA_FILE").toUtf8());
    QApplication app(argc, argv);
    nameApplication(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
