// The server route wrappers over a container with a scripted engine, an
// in-memory credential store, a recording trust prompt and the app's router
// under a sign-in state the test sets.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/add_server_screen_wrapper.h"
#include "app/screen_wrappers/edit_server_screen_wrapper.h"
#include "app/screen_wrappers/server_screen_support.h"
#include "app/screen_wrappers/servers_list_screen_wrapper.h"
#include "app/screen_wrappers/trusted_servers_screen_wrapper.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "features/auth/providers/auth_provider.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/private_key_file.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/servers/views/trusted_servers_screen.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"
#include "support/key_fixtures.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidgetAction>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using P = AddServerScreen::Protocol;
using M = AddServerScreen::AuthMethod;

namespace {

// The sign-in state as the test sets it.
class TestAuth : public AuthNotifier
{
public:
    // Work the base class may have queued is run here, before a test sets a status that it could
    // overwrite.
    TestAuth() : AuthNotifier(AuthState::signedOut()) { ServersContainer::drainEvents(); }
    // Only the status changes; the other parts of the state are copied over.
    void setStatus(AuthStatus status) { replaceState(state().copyWith().status(status).build()); }
};

// The details of an unknown host key, as the engine sends them in JSON. The fingerprint in here is
// the one the trust prompt must be given.
const QString kDetails = QStringLiteral(
    R"({"host":"files.example.com","port":22,"fingerprint":"SHA256:abc","keyType":"ssh-ed25519"})");

bridge::ConnectionTestResult passed()
{
    return {true, QStringLiteral("ok"), 7, std::nullopt, std::nullopt};
}

// Answers on a later turn of the event loop, as the dialog does.
QCoro::Task<bool> answerPrompt(bool accept)
{
    QTimer timer;
    timer.setSingleShot(true);
    // Even a zero timeout fires only once the event loop turns, so the caller really is suspended.
    // The timer lives in the coroutine's frame and survives the wait.
    timer.start(0);
    co_await timer;
    co_return accept;
}

// Replaces the sign-in state, the trust prompt, the key folder and the key file picker in the
// container, then reads the router and the server list from it. Tests build the wrappers directly
// on that container and router, and mostly check the stores and the location, not the widgets.
class ServerWrappersTest : public ::testing::Test
{
protected:
    ServerWrappersTest()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        env.container.overrideWithValue<AuthNotifier>(authProvider, auth);
        // Signed in before the router is first read, so that it does not start out by sending the
        // user to the login page.
        auth->setStatus(AuthStatus::authenticated);
        env.container.overrideWithValue(trustPromptFactoryProvider,
                                        std::make_shared<TrustPromptFactory>([this](QWidget*) -> TrustPrompt {
                                            // Each challenge is recorded before it is answered.
                                            // acceptTrust is read at that moment, so a test can
                                            // change its mind between two prompts.
                                            return [this](TrustChallenge c) {
                                                challenges << c;
                                                return answerPrompt(acceptTrust);
                                            };
                                        }));
        // Copies of private keys go to the temporary folder, which is removed together with the
        // fixture.
        env.container.overrideWithValue(keyFolderProvider, std::make_shared<QString>(keyFolder()));
        env.container.overrideWithValue(
            keyFilePickerProvider,
            std::make_shared<AddServerScreen::KeyFilePicker>(AddServerScreen::KeyFilePicker{}));
        router = env.container.read(appRouterProvider.ref());
        servers = env.container.read(serversProvider.ref());
        // Waits for the first load, so tests that add servers start from a loaded list.
        runTask(servers->future());
    }

    QString keyFolder() const { return app.filePath(QStringLiteral("ssh_keys")); }
    QString at() const { return router->currentLocation().toString(); }
    QList<ServerModel> stored()
    {
        // Reads the repository and not the list notifier, so it gives what was really saved even
        // when the list is out of date.
        return runTask(env.container.read(serversRepositoryProvider.ref())->getAllServers());
    }
    void settle() { ServersContainer::drainEvents(); }

    static void fill(AddServerScreen& s, const AddServerScreen::FormData& f)
    {
        // Protocol and method are chosen before the texts are set, so nothing the choices do to
        // the fields can overwrite them. The password and key path are filled in whatever the
        // method, and a missing value becomes an empty text.
        s.chooseProtocol(f.protocol);
        s.chooseAuthMethod(f.authMethod);
        auto set = [&s](const char* name, const QString& text) {
            s.findChild<QVTextField*>(QLatin1String(name))->setText(text);
        };
        set("nameField", f.name);
        set("hostField", f.host);
        set("portField", QString::number(f.port));
        set("usernameField", f.username);
        set("passwordField", f.password.value_or(QString()));
        set("keyPathField", f.keyPath.value_or(QString()));
    }

    ServerModel savedServer(const QString& id, AuthMethod method,
                            std::optional<QString> keyPath = std::nullopt)
    {
        ServerModel s =
            ServerModel::create(*env.clock, method, QStringLiteral("files.example.com"),
                                QStringLiteral("Files"), 22, Protocol::sftp, QStringLiteral("deploy"));
        // Replaces the id that create() gave, so tests can use short ones such as "7" in routes
        // and keychain lookups.
        s.id = id;
        s.privateKeyPath = keyPath;
        return s;
    }

    ServersContainer env;
    QTemporaryDir app;
    std::shared_ptr<TestAuth> auth = std::make_shared<TestAuth>();
    std::shared_ptr<Router> router;
    std::shared_ptr<ServersNotifier> servers;
    QList<TrustChallenge> challenges;
    bool acceptTrust = true;
};

TEST_F(ServerWrappersTest, TheRoutesBuildTheWrappersOnlyForSignedInUsers)
{
    RouterView view(router.get());
    const struct
    {
        QString location;
        const char* wrapper;
    } cases[] = {
        {"/servers", "serversListScreenWrapper"},
        {"/servers/add", "addServerScreenWrapper"},
        {"/servers/17/edit", "editServerScreenWrapper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        router->go(c.location);
        settle();
        EXPECT_EQ(at(), c.location);
        ASSERT_TRUE(view.currentPage());
        // findChild() does not look at the object it is called on, so both forms are accepted: the
        // wrapper as the page itself, or somewhere inside it.
        EXPECT_TRUE(view.currentPage()->findChild<QWidget*>(QLatin1String(c.wrapper)) ||
                    view.currentPage()->objectName() == QLatin1String(c.wrapper));
    }
    // The same three locations are tried again without a sign-in, and each has to end at the login
    // page.
    auth->setStatus(AuthStatus::unauthenticated);
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        router->go(c.location);
        settle();
        EXPECT_EQ(at(), "/login");
    }
}

TEST_F(ServerWrappersTest, AddingAServerStoresItsSecretAsTheMethodSaysAndOpensIt)
{
    // The form has a single secret field, and the method decides what it means. "pw 1" with a
    // password login must be stored as the password, while "phrase" with a key login must be
    // stored as the key's passphrase.
    const struct
    {
        const char* name;
        AddServerScreen::FormData form;
        AuthMethod method;
        std::optional<QString> keyPath;
        std::optional<QString> password;
        std::optional<QString> passphrase;
    } cases[] = {
        {"password login",
         {"Web", "web.example.com", 2222, P::sftp, "deploy", M::password, QStringLiteral("pw 1"),
          QStringLiteral("/k")},
         AuthMethod::password,
         std::nullopt,
         QStringLiteral("pw 1"),
         std::nullopt},
        {"key login",
         {"Keys", "keys.example.com", 22, P::sftp, "ops", M::sshKey, QStringLiteral("phrase"),
          QStringLiteral(" /k/id ")},
         AuthMethod::privateKey,
         QStringLiteral("/k/id"),
         std::nullopt,
         QStringLiteral("phrase")},
        {"ftps",
         {"Tls", "ftp.example.org", 990, P::ftps, "u", M::password, QString(), std::nullopt},
         AuthMethod::password,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.clock->advance(std::chrono::milliseconds(1000)); // a new id each time
        AddServerScreenWrapper wrapper(&env.container, router.get());
        fill(*wrapper.screen(), c.form);
        wrapper.screen()->save();
        settle();
        const auto list = stored();
        // One more server per case, with the newest last. This also shows that a save adds to the
        // list and does not overwrite an earlier server.
        ASSERT_EQ(list.size(), ++count);
        const ServerModel& s = list.last();
        EXPECT_EQ(s.name, c.form.name);
        EXPECT_EQ(s.port, c.form.port);
        EXPECT_EQ(s.authMethod, c.method);
        // The path is kept for key logins only and is trimmed: " /k/id " is stored as "/k/id",
        // while the "/k" typed beside a password login is dropped.
        EXPECT_EQ(s.privateKeyPath, c.keyPath);
        // An absent value and an empty one are different here: the ftps case leaves its password
        // empty, and nothing at all may be stored for it.
        EXPECT_EQ(runTask(env.keychain->getPassword(s.id)), c.password);
        EXPECT_EQ(runTask(env.keychain->getKeyPassphrase(s.id)), c.passphrase);
        EXPECT_EQ(at(), "/browser/" + s.id);
    }
}

TEST_F(ServerWrappersTest, ARefusedSecretIsShownAndTheRetryUpdatesTheSameServer)
{
    AddServerScreenWrapper wrapper(&env.container, router.get());
    router->go(QStringLiteral("/servers/add"));
    fill(*wrapper.screen(),
         {"Web", "web.example.com", 22, P::sftp, "deploy", M::password, QStringLiteral("pw"), std::nullopt});
    // Only the keychain refuses. The server's own record is still written, which is why one server
    // is stored while the form stays open with its problem text.
    env.keychain->setFailWrites(true);
    wrapper.screen()->save();
    settle();
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(at(), "/servers/add");
    EXPECT_FALSE(wrapper.screen()->isSaving());
    auto* problem = wrapper.screen()->findChild<QWidget*>(QStringLiteral("saveProblem"));
    // isHidden() is asked because the wrapper is never shown in this test, and isVisible() would
    // be false for a widget in it either way.
    ASSERT_TRUE(problem && !problem->isHidden());
    EXPECT_EQ(problem->findChild<QVText*>()->text(), appLocalizationsEn().addServer_secretNotStored());

    env.keychain->setFailWrites(false);
    env.clock->advance(std::chrono::milliseconds(1000)); // a second add would get a new id
    wrapper.screen()->save();
    settle();
    const auto list = stored();
    // Still one server: the form remembers the one it saved and completes it with the password
    // this time.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(runTask(env.keychain->getPassword(list[0].id)), QStringLiteral("pw"));
    EXPECT_EQ(at(), "/browser/" + list[0].id);
}

TEST_F(ServerWrappersTest, CancellingTheAddForm)
{
    {
        router->go(QStringLiteral("/servers/add"));
        // The block destroys this wrapper before the next one is built on the same router.
        AddServerScreenWrapper wrapper(&env.container, router.get());
        wrapper.screen()->cancel();
        settle();
        EXPECT_EQ(at(), "/servers"); // "/" sends a signed-in user without servers here
        EXPECT_FALSE(router->canPop());
    }
    // The second round has a saved server, and cancelling must lead to the list in that case too.
    runTask(servers->addServer(savedServer("1", AuthMethod::password)));
    router->go(QStringLiteral("/servers/add"));
    AddServerScreenWrapper wrapper(&env.container, router.get());
    wrapper.screen()->cancel();
    settle();
    EXPECT_EQ(at(), "/servers"); // popped
}

TEST_F(ServerWrappersTest, TheFormTestRunsInsideTheTrustPrompt)
{
    AddServerScreenWrapper wrapper(&env.container, router.get());
    fill(*wrapper.screen(),
         {"Web", "files.example.com", 22, P::sftp, "deploy", M::password, QString(), std::nullopt});
    const bridge::ConnectionTestResult unknown{
        false, "unknown key", {}, QStringLiteral("HOST_KEY_UNKNOWN"), kDetails};

    // The single answer is used up first and the standing one serves after it. The first call
    // meets an unknown key, the prompt accepts it, and the repeated call passes, which makes two
    // calls and one challenge.
    env.engine->answerOnce("testConnection", unknown);
    env.engine->answer("testConnection", passed());
    runTask(wrapper.screen()->testConnection());
    ASSERT_EQ(challenges.size(), 1);
    EXPECT_EQ(challenges[0].fingerprint, "SHA256:abc");
    EXPECT_EQ(wrapper.screen()->testResult(), AddServerScreen::TestResult::success);
    const auto calls = env.engine->callsOf("testConnection");
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].args["password"], QString()); // no stored password is used

    // With the key refused there must be no second attempt. The banner then shows the engine's own
    // message.
    acceptTrust = false;
    // Cleared so that the count below covers this round only.
    env.engine->clearCalls();
    env.engine->answerOnce("testConnection", unknown);
    runTask(wrapper.screen()->testConnection());
    EXPECT_EQ(wrapper.screen()->testResult(), AddServerScreen::TestResult::failed);
    EXPECT_EQ(wrapper.screen()->bannerText(), "unknown key");
    EXPECT_EQ(env.engine->callsOf("testConnection").size(), 1);

    // An unsuccessful answer with a message of spaces only is a plain "failed".
    env.engine->answerOnce("testConnection", bridge::ConnectionTestResult{false, "   ", {}, {}, {}});
    runTask(wrapper.screen()->testConnection());
    EXPECT_EQ(wrapper.screen()->bannerText(), appLocalizationsEn().addServer_connectionFailed());

    // A refused login reads as such in the interface language, not as the engine's sentence.
    env.engine->answerOnce("testConnection", bridge::ConnectionTestResult{
                                                 false, "Authentication failed", {}, "AUTH_FAILED", {}});
    runTask(wrapper.screen()->testConnection());
    EXPECT_EQ(wrapper.screen()->testResult(), AddServerScreen::TestResult::failed);
    EXPECT_EQ(wrapper.screen()->bannerText(),
              appLocalizationsEn().errors_authFailed(QStringLiteral("files.example.com")));
}

TEST_F(ServerWrappersTest, EditingAServer)
{
    {
        // No server has this id, so the wrapper builds no form and shows a text in its place. Code
        // that calls screen() has to expect null.
        EditServerScreenWrapper missing(&env.container, router.get(), QStringLiteral("404"));
        settle();
        EXPECT_FALSE(missing.screen());
        auto* text = missing.findChild<QVText*>(QStringLiteral("centredText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), appLocalizationsEn().router_serverNotFound());
    }
    runTask(servers->addServer(savedServer("7", AuthMethod::keyboardInteractive), std::nullopt,
                               QStringLiteral("old")));
    router->go(QStringLiteral("/servers"));
    router->push(QStringLiteral("/servers/7/edit"));
    EditServerScreenWrapper wrapper(&env.container, router.get(), QStringLiteral("7"));
    // The form is there only after the server has been loaded, so screen() is asked after the
    // events have run.
    settle();
    ASSERT_TRUE(wrapper.screen());
    // The form has no choice for keyboard-interactive logins and shows them under the key method.
    EXPECT_EQ(wrapper.screen()->authMethod(), M::sshKey);
    // A stored password is not put into the field, so an empty field cannot mean that it should be
    // removed.
    EXPECT_EQ(wrapper.screen()->findChild<QVTextField*>(QStringLiteral("passwordField"))->text(), QString());
    // Back to a password login, the password left empty: the stored one stays.
    wrapper.screen()->chooseAuthMethod(M::password);
    wrapper.screen()
        ->findChild<QVTextField*>(QStringLiteral("nameField"))
        ->setText(QStringLiteral("Renamed"));
    wrapper.screen()->save();
    settle();
    const auto list = stored();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, "Renamed");
    EXPECT_EQ(list[0].authMethod, AuthMethod::password);
    EXPECT_EQ(list[0].privateKeyPath, std::nullopt);
    EXPECT_EQ(runTask(env.keychain->getPassword("7")), QStringLiteral("old"));
    EXPECT_EQ(at(), "/servers");
}

// The server goes while its form is open: through the list, or only in the
// store as a sync removes it before the list reloads. Save says so, stores
// nothing (the server does not come back) and leaves the form.
TEST_F(ServerWrappersTest, SavingAFormWhoseServerWasRemovedSaysSoAndLeaves)
{
    auto repository = env.container.read(serversRepositoryProvider.ref());
    // In the second round the list still holds the server while the store has lost it, so a save
    // that trusted the list would bring it back.
    for (const bool listReloaded : {true, false}) {
        SCOPED_TRACE(listReloaded ? "list reloaded" : "store only");
        // Added again in each round, because the round before has deleted it.
        runTask(servers->addServer(savedServer("7", AuthMethod::password)));
        router->go(QStringLiteral("/servers"));
        router->push(QStringLiteral("/servers/7/edit"));
        QWidget window;
        window.resize(1280, 800);
        // Declared after the window it belongs to, so it is destroyed first. The other way round,
        // the window would delete an object that lives on the stack.
        SnackBarHost bars(&window, env.clock.get());
        auto* wrapper =
            new EditServerScreenWrapper(&env.container, router.get(), QStringLiteral("7"), &window);
        settle();
        ASSERT_TRUE(wrapper->screen());
        // Taken before the server is removed and used afterwards, so the form has to survive the
        // reload with the user's typing in it.
        AddServerScreen* form = wrapper->screen();

        runTask(repository->deleteServer(QStringLiteral("7")));
        if (listReloaded)
            runTask(servers->reload());
        form->findChild<QVTextField*>(QStringLiteral("nameField"))->setText(QStringLiteral("Renamed"));
        form->save();
        settle();
        EXPECT_TRUE(stored().isEmpty());
        // The bar belongs to the window and not to the form, so the message can still be read
        // after the form has been left.
        EXPECT_EQ(bars.currentMessage(), appLocalizationsEn().router_serverNotFound());
        EXPECT_EQ(at(), "/servers");
    }
}

QCoro::Task<bool> answerConfirm(bool answer)
{
    // Answers without waiting, unlike answerPrompt(), and with the value confirm had when the
    // question was asked.
    co_return answer;
}

TEST_F(ServerWrappersTest, TheListShowsStatesAndDeletesOnlyAfterConfirmation)
{
    const QString own = app.filePath(QStringLiteral("id_own"));
    const QString copy = PrivateKeyFile::import(
        [&] {
            // The file object ends with the lambda, which flushes and closes the file before
            // import() opens it by the returned path.
            QFile f(own);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(quorvanth::testing::keys::kEd25519Private);
            return own;
        }(),
        keyFolder());
    runTask(servers->addServer(savedServer("1", AuthMethod::privateKey, copy), QStringLiteral("phrase")));
    // This server points straight at the user's file outside the key folder, while the first one
    // uses the imported copy inside it. The deletions below tell the two apart.
    runTask(servers->addServer(savedServer("2", AuthMethod::privateKey, own)));
    auto states = env.container.read(serverConnectionStatesProvider.ref());
    states->setConnectionState("2", ConnectionState::error, QStringLiteral("Connection refused"));

    bool confirm = false;
    QStringList asked;
    // confirm is captured by reference, so the same wrapper first gets a no and later a yes.
    ServersListScreenWrapper wrapper(&env.container, router.get(), [&](QWidget*, QString name) {
        asked << name;
        return answerConfirm(confirm);
    });
    settle();
    ASSERT_TRUE(wrapper.screen());
    auto items = wrapper.screen()->servers();
    ASSERT_EQ(items.size(), 2);
    // No state was ever set for server "1", and that must read as disconnected.
    EXPECT_EQ(items[0].status, QVConnectionState::disconnected);
    EXPECT_EQ(items[1].status, QVConnectionState::error);
    EXPECT_EQ(items[1].errorMessage, QStringLiteral("Connection refused"));
    EXPECT_EQ(items[0].protocol, "sftp");

    // A refused question must leave the records and the key file as they were.
    runTask(wrapper.deleteServer(items[0]));
    EXPECT_EQ(stored().size(), 2);
    EXPECT_TRUE(QFile::exists(copy));

    confirm = true;
    runTask(wrapper.deleteServer(items[0]));
    // items is the list as it was before the deletions, so its second entry can still be used
    // after the first server is gone.
    runTask(wrapper.deleteServer(items[1]));
    settle();
    // Three questions for two servers: the refused one counts, and no deletion went through
    // without asking.
    EXPECT_EQ(asked, (QStringList{"Files", "Files", "Files"}));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(runTask(env.keychain->getKeyPassphrase("1")), std::nullopt);
    EXPECT_FALSE(QFile::exists(copy)); // the app's copy goes
    EXPECT_TRUE(QFile::exists(own));   // the user's own file stays
    EXPECT_TRUE(wrapper.screen()->servers().isEmpty());
}

} // namespace

namespace {

TEST_F(ServerWrappersTest, TrustedServersPageReadsAndForgetsThroughTheService)
{
    auto trusted = env.container.read(trustedHostsServiceProvider.ref());
    runTask(trusted->trust(QStringLiteral("Files.Example.com"), 22, TrustKind::hostKey,
                           QStringLiteral("SHA256:abc"), QStringLiteral("ssh-ed25519")));
    QWidget window;
    window.resize(1280, 800);
    auto* host = new OverlayHost(&window);
    auto* page = new TrustedServersScreenWrapper(
        &env.container, [] {}, &window);
    settle();
    ASSERT_TRUE(page->screen()->shown());
    ASSERT_EQ(page->screen()->shown()->size(), 1);
    // Copied, because forgetting the host removes it from the list this came from.
    const TrustedHost shown = page->screen()->shown()->at(0);
    // The host is shown with the capitals it was trusted under.
    EXPECT_EQ(shown.host, "Files.Example.com");

    // Forget, confirmed in the kit's dialog: gone from the box, the engine and the page.
    auto forgetting = page->screen()->forgetOne(shown);
    // The forgetting is under way and waits for an answer. It is not run to its end here, since
    // the click that ends it comes only further down. Delivering the posted events lets the dialog
    // come up first.
    QCoreApplication::sendPostedEvents();
    auto* dialog = host->topContent();
    ASSERT_TRUE(dialog);
    // The button is found by its label, so the other buttons of the dialog stay untouched.
    for (auto* button : dialog->findChildren<QVButton*>()) {
        if (button->label() == appLocalizationsEn().common_confirm())
            button->click();
    }
    settle();
    // The page, the engine and the store are checked separately, because each keeps its own record
    // of trusted hosts.
    EXPECT_EQ(env.engine->callsOf("forgetTrustedHost").size(), 1);
    EXPECT_TRUE(page->screen()->shown()->isEmpty());
    EXPECT_TRUE(runTask(trusted->all()).isEmpty());
}

} // namespace

namespace {

// The texts `dialog` shows, joined.
QString dialogText(const QWidget* dialog)
{
    QStringList texts;
    // Each text goes on a line of its own, so a search for a sentence matches only if one text
    // holds it whole.
    for (const QVText* text : dialog->findChildren<QVText*>())
        texts << text->text();
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// Deleting a saved server is final: the question says so, and only the
// Delete button answers yes.
TEST_F(ServerWrappersTest, TheDeleteQuestionWarnsThatItCannotBeUndone)
{
    QWidget window;
    window.resize(1280, 800);
    window.show();
    // Owned by the window and looked up again below through OverlayHost::of(), which is also how a
    // dialog finds its host.
    new OverlayHost(&window);
    for (const bool confirmed : {false, true}) {
        // The question stays open in this task while the test looks at the dialog and clicks. Its
        // result is collected only afterwards.
        auto answer = confirmServerDeletion(&window, QStringLiteral("Prod"));
        QCoreApplication::sendPostedEvents();
        auto* dialog = qobject_cast<QVDialog*>(OverlayHost::of(&window)->topContent());
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialogText(dialog).contains(QStringLiteral("This action cannot be undone.")))
            << dialogText(dialog).toStdString();
        auto* button = dialog->findChild<QVButton*>(confirmed ? QStringLiteral("deleteConfirm")
                                                              : QStringLiteral("deleteCancel"));
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_EQ(runTask(std::move(answer)), confirmed);
        // Lets the answered dialog go, so the next round's topContent() is the new question and
        // not the old one.
        settle();
    }
}
