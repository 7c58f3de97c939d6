// The servers layer headless against the real engine and the local sshd,
// vsftpd (explicit FTPS, a certificate no CA here vouches for) and pyftpdlib
// of tests/servers: trust challenges, connections and file operations.

#include "app/engine_log_hook.h"
#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/add_server_screen_wrapper.h"
#include "app/screen_wrappers/edit_server_screen_wrapper.h"
#include "app/screen_wrappers/servers_list_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/errors/app_error.h"
#include "core/layout/overlay_host.h"
#include "core/router/router.h"
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_store.h"
#include "e2e/real_engine_support.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/services/file_operations_service.h"
#include "features/servers/models/server_model.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "shared/services/trust_gate.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text_field.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/signed_in_notifier.h"

#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUuid>
#include <gtest/gtest.h>

#include <map>

using namespace quorvanth;
using quorvanth::testing::LogCapture;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::runTask;
using quorvanth::testing::SignedInNotifier;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

namespace {

// Drives the saved-server features end to end, first through the services and then through the
// screens, with ports, account names and the log path taken from a KEY=value map. The first
// fixture builds a container over the real engine, a temporary box store and an in-memory
// keychain, and forgets every trusted host before the test body runs. Its tests connect inside the
// trust gate with a prompt that records each challenge, so they can compare what was asked with
// what was stored. The second fixture adds a window, a router and an overlay host, where the same
// challenges come up as dialogs. The helper here gives an empty string for a file that can't be
// opened.
QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ServersE2E : public ::testing::Test
{
protected:
    // The overrides in useRealEngine come before the three reads, so that the services are built
    // over the real engine, the temporary store and this fixture's keychain. The environment is
    // read first because server() looks its ports and password up there.
    void SetUp() override
    {
        env = readRunningServersEnv();
        boxes = std::make_shared<KeyValueBoxStore>(dir.path());
        boxes->openBox(QLatin1String(ServersBox::name));
        useRealEngine(container, boxes, keychain);
        connections = container.read(connectionServiceProvider.ref());
        files = container.read(fileOperationsServiceProvider.ref());
        trusted = container.read(trustedHostsServiceProvider.ref());
        // Every test starts with nothing trusted, in the box and the engine.
        runTask(trusted->forgetAll());
    }
    // The log handler is static, on the binding that the whole process shares, so it is cleared
    // here rather than left to outlive the fixture.
    void TearDown() override { bridge::EngineLib::setLogHandler({}); }

    // Each call makes a new id and stores the password under it, so two models for the same host
    // and user don't share a keychain entry. The keys must exist in the map: at() throws
    // std::out_of_range for a missing one.
    ServerModel server(Protocol protocol, const QString& portKey, const QString& user)
    {
        ServerModel s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("e2e ") + protocolName(protocol);
        s.protocol = protocol;
        s.host = QStringLiteral("127.0.0.1");
        s.port = env.at(portKey).toInt();
        s.username = user;
        // Saved with its password, as the add-server form does.
        runTask(keychain->storePassword(s.id, env.at("PASSWORD")));
        return s;
    }
    // The three shorthands share one account and differ in protocol and port, so a test can swap
    // them without changing anything else.
    ServerModel sftp() { return server(Protocol::sftp, "SSH_PORT", env.at("USER_PASSWORD")); }
    ServerModel ftps() { return server(Protocol::ftps, "FTPS_PORT", env.at("USER_PASSWORD")); }
    ServerModel ftp() { return server(Protocol::ftp, "FTP_PORT", env.at("USER_PASSWORD")); }

    // The browser's road: connect inside the trust gate; the prompt records
    // the challenge and answers `accept` (storing the identity first, as the
    // dialog does).
    bool connectThroughGate(const ServerModel& s, bool accept = true)
    {
        // Stands where a screen would pass itself. It may live on the stack because runTask
        // returns only once the task has its result.
        QObject view;
        // This lambda is a coroutine, and its captures live in the closure, not in the coroutine
        // frame. The closure therefore has to stay alive until the prompt has finished, across the
        // wait for trust().
        TrustPrompt prompt = [this, accept](TrustChallenge challenge) -> QCoro::Task<bool> {
            challenges << challenge;
            if (accept)
                co_await trusted->trust(challenge.host, challenge.port, challenge.trustKind(),
                                        challenge.fingerprint, challenge.label());
            // With false nothing has been stored, and the gate lets the challenge out as a
            // TrustChallengeException instead of returning false.
            co_return accept;
        };
        const QString password = env.at("PASSWORD");
        // Handed over as a callable, not as a started task, so the gate can begin a new attempt
        // once the identity is stored. Model and password are captured by value and serve any
        // number of attempts.
        std::function<QCoro::Task<bool>()> action = [this, s, password] {
            return connections->connect(s, password);
        };
        return runTask(runWithTrustPrompt<bool>(&view, prompt, action));
    }

    std::map<QString, QString> env;
    // Members are destroyed in reverse order, so the folder is removed after the fixture has let
    // go of the store, the container and the services.
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    // One instance serves both sides: server() writes passwords to it directly and the container
    // hands it to the code under test.
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    std::shared_ptr<ConnectionService> connections;
    std::shared_ptr<FileOperationsService> files;
    std::shared_ptr<TrustedHostsService> trusted;
    // Grows over all the gate calls of one test, so a second challenge is found at index 1.
    // GoogleTest builds a new fixture object for each test, which starts it empty.
    QList<TrustChallenge> challenges;
};

} // namespace

// The file is written straight to the local disk and then looked for through SFTP, which shows
// that the listing is of the account's real folder.
TEST_F(ServersE2E, UnknownHostKeyIsTrustedThenTheHomeFolderLists)
{
    // The value is used as a folder path.
    const QString home = env.at("HOME_PASSWORD");
    // The random part keeps files from earlier runs from matching.
    const QString marker =
        QStringLiteral("e2e-") + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".txt");
    QFile file(home + QLatin1Char('/') + marker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello\n");
    // Closing flushes the buffered bytes, so the server sees the full size when it lists the
    // folder.
    file.close();

    ASSERT_TRUE(connectThroughGate(sftp()));
    ASSERT_EQ(challenges.size(), 1);
    EXPECT_EQ(challenges[0].kind, TrustChallengeKind::unknownHostKey);
    EXPECT_TRUE(challenges[0].fingerprint.startsWith(QStringLiteral("SHA256:")));
    EXPECT_TRUE(
        boxes->openBox("known_hosts").containsKey(QStringLiteral("ssh:127.0.0.1:") + env.at("SSH_PORT")));

    const QString current = runTask(files->getCurrentDirectory());
    const auto items = runTask(files->listDirectory(current));
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const FileItemModel& i) { return i.name == marker; });
    // Fatal, because the next lines dereference the iterator.
    ASSERT_NE(found, items.end());
    // "hello" is five bytes and the newline makes six.
    EXPECT_EQ(found->size, 6);
    EXPECT_EQ(found->mimeType, QStringLiteral("text/plain"));
}

// Covers both answers to a mismatch: the refusal, which must end before the login starts, and the
// acceptance, which replaces the stored identity.
TEST_F(ServersE2E, AChangedHostKeySendsNothingUntilItIsAccepted)
{
    const ServerModel real = sftp();
    // An entry for the same host, port and kind makes the next challenge a changedHostKey instead
    // of an unknownHostKey. The stored value comes back as the challenge's `expected`.
    runTask(trusted->trust(real.host, real.port, TrustKind::hostKey,
                           "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    // A user name that appears nowhere else: if it reaches sshd, its log names it.
    ServerModel probe = real;
    // Seven letters and ten hexadecimal digits make a name of 17 characters. The copy keeps the
    // id, host and port, so the entry stored above applies to it as well.
    probe.username = QStringLiteral("qvprobe") + QUuid::createUuid().toString(QUuid::Id128).left(10);

    EXPECT_THROW(connectThroughGate(probe, /*accept=*/false), TrustChallengeException);
    ASSERT_EQ(challenges.size(), 1);
    EXPECT_EQ(challenges[0].kind, TrustChallengeKind::changedHostKey);
    EXPECT_EQ(challenges[0].expected, QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    // SSH settles the host key before user authentication, so a connection refused at the key
    // never gets as far as sending the name.
    EXPECT_FALSE(fileText(env.at("SSHD_LOG")).contains(probe.username)) << "the user name reached sshd";
    EXPECT_FALSE(connections->connectedServerId());

    // Accepted: the same road goes through.
    ASSERT_TRUE(connectThroughGate(real));
    EXPECT_EQ(challenges.size(), 2);
    // Only one entry was seeded, so finding the second challenge's fingerprint in first place
    // shows that it took the seeded one's place.
    EXPECT_EQ(runTask(trusted->all()).at(0).fingerprint, challenges[1].fingerprint);
}

// The identity here is a TLS certificate, so the challenge carries a subject and the entry is
// stored under its own prefix, apart from any SSH key of the same host.
TEST_F(ServersE2E, SelfSignedFtpsCertificateIsTrustedThenLists)
{
    ASSERT_TRUE(connectThroughGate(ftps()));
    ASSERT_EQ(challenges.size(), 1);
    EXPECT_EQ(challenges[0].kind, TrustChallengeKind::untrustedCertificate);
    EXPECT_TRUE(challenges[0].subject.value_or(QString()).contains(QStringLiteral("localhost")));
    EXPECT_TRUE(
        boxes->openBox("known_hosts").containsKey(QStringLiteral("tls:127.0.0.1:") + env.at("FTPS_PORT")));
    const QString current = runTask(files->getCurrentDirectory());
    // FTP opens a separate data connection for a listing, so this tests more than the login on the
    // control connection did.
    EXPECT_NO_THROW(runTask(files->listDirectory(current)));
}

// Runs one sequence of create, rename, chmod, list and delete over each protocol, inside a folder
// of its own so that other content of the home folder doesn't matter.
TEST_F(ServersE2E, FileOperationsRoundTripOnEveryProtocol)
{
    struct Case
    {
        const char* what;
        ServerModel server;
        // False means that chmod must fail with an AppError, not that the step is skipped.
        bool chmodWorks;
    };
    const std::vector<Case> cases{{"sftp", sftp(), true}, {"ftps", ftps(), false}, {"ftp", ftp(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(connectThroughGate(c.server));
        const QString home = runTask(files->getCurrentDirectory());
        // The space here and the apostrophes below put every operation on paths that need careful
        // quoting. The folder name is "rt " plus 32 hexadecimal digits, unique to this pass of the
        // loop.
        const QString base = *FileItemModel::childPath(home, QStringLiteral("rt ") +
                                                                 QUuid::createUuid().toString(QUuid::Id128));
        const QString made = base + QStringLiteral("/it's a dir");
        const QString moved = base + QStringLiteral("/it's moved");
        // These steps are fatal on failure because each one needs the result of the one before:
        // the inner folder needs its parent, and the rename needs the inner folder.
        ASSERT_NO_THROW(runTask(files->createDirectory(base)));
        ASSERT_NO_THROW(runTask(files->createDirectory(made)));
        ASSERT_NO_THROW(runTask(files->rename(made, moved)));
        if (c.chmodWorks)
            EXPECT_NO_THROW(runTask(files->chmod(moved, 0700)));
        else
            EXPECT_THROW(runTask(files->chmod(moved, 0700)), AppError);

        const auto listed = runTask(files->listDirectory(base));
        // Exactly one entry means that the old name is gone as well as that the new one is there.
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].name, QStringLiteral("it's moved"));
        EXPECT_EQ(listed[0].path, moved);
        EXPECT_EQ(listed[0].type, FileItemType::directory);
        if (c.chmodWorks) {
            // Octal 0700 gives the owner 7, which is rwx, and group and others 0, which is three
            // dashes each.
            EXPECT_EQ(listed[0].permissions->toUnixString(), QStringLiteral("rwx------"));
        }

        // The inner folder goes first, so the outer one is empty when its turn comes.
        EXPECT_NO_THROW(runTask(files->deleteItem(moved, true)));
        EXPECT_NO_THROW(runTask(files->deleteItem(base, true)));
        const auto after = runTask(files->listDirectory(home));
        EXPECT_TRUE(
            std::none_of(after.begin(), after.end(), [&](const FileItemModel& i) { return i.path == base; }));
        // Lets the next protocol start with no server connected.
        runTask(connections->disconnectCurrent());
    }
}

TEST_F(ServersE2E, EngineWarningsReachTheAppLog)
{
    // Created before the connection, so that it is in place for whatever the engine logs from then
    // on.
    LogCapture log;
    ServerModel quirky = server(Protocol::ftp, "QUIRKY_FTP_PORT", env.at("USER_PASSWORD"));
    ASSERT_TRUE(connectThroughGate(quirky));
    const auto items = runTask(files->listDirectory(QStringLiteral("/hostile")));
    // An empty listing would pass this loop too; the log check at the end is what shows that names
    // were dropped.
    for (const auto& item : items)
        EXPECT_TRUE(FileItemModel::isSafeName(item.name)) << item.name.toStdString();
    // Delivered on the UI thread after the reply.
    for (int i = 0; i < 20 && log.messages("qv.engine").filter("Dropped").isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(log.messages("qv.engine").filter("Dropped a listed name").isEmpty())
        << log.lines().join('\n').toStdString();
}

namespace {

// The server screens in a window with the real trust dialog, over the real
// engine and the local sshd.
class ServerScreensE2E : public ServersE2E
{
protected:
    // The base set-up has to run first, since it prepares the container that is overridden and
    // read here. The signed-in notifier goes in before the router is read, so that the routes see
    // a user with an account.
    void SetUp() override
    {
        ServersE2E::SetUp();
        // The tests compare labels and banners with the English texts.
        AppLocalizations::setCurrent(appLocalizationsEn());
        container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedInNotifier>());
        router = container.read(appRouterProvider.ref());
        // Waits for the first load of the server list, so the screens don't start in the middle of
        // it.
        runTask(container.read(serversProvider.ref())->future());
        window.resize(1280, 800);
        window.show();
        new OverlayHost(&window);
    }

    // Null when there is no host, when nothing is open, or when the top content is not a QVDialog.
    // The tests poll it and fetch the pointer again for each new dialog.
    QVDialog* trustDialog()
    {
        auto* host = OverlayHost::of(&window);
        return host ? qobject_cast<QVDialog*>(host->topContent()) : nullptr;
    }
    static void set(AddServerScreen& s, const char* field, const QString& text)
    {
        // Fields are found by object name, and the name must exist because the result is used
        // unchecked. The edit form is an AddServerScreen too, so this serves both.
        s.findChild<QVTextField*>(QLatin1String(field))->setText(text);
    }

    // Members of the derived class go before those of the base, so the window and the wrappers
    // parented to it are destroyed while the container they point to still exists.
    QWidget window;
    std::shared_ptr<Router> router;
};

} // namespace

// One server goes through its whole life here, and each stage builds on the last: the key trusted
// in the first test lets the password checks and the later connection run without a dialog.
TEST_F(ServerScreensE2E, AddThroughTheFormTrustTheKeyThenAChangedKeyIsRefused)
{
    const auto& l10n = appLocalizationsEn();
    auto* add = new AddServerScreenWrapper(&container, router.get(), &window);
    add->resize(window.size());
    add->show();
    AddServerScreen& form = *add->screen();
    set(form, "nameField", QStringLiteral("Local sshd"));
    set(form, "hostField", QStringLiteral("127.0.0.1"));
    set(form, "portField", env.at("SSH_PORT"));
    set(form, "usernameField", env.at("USER_PASSWORD"));
    set(form, "passwordField", env.at("PASSWORD"));

    // Test: first contact asks with the real fingerprint; accepted, it passes.
    auto test = form.testConnection();
    // Also ends when the test finishes without a dialog, so an early failure shows its banner at
    // once instead of using up the 60 seconds.
    ASSERT_TRUE(waitUntil([&] { return trustDialog() != nullptr || !form.isTesting(); }));
    QVDialog* dialog = trustDialog();
    ASSERT_TRUE(dialog) << form.bannerText().toStdString();
    const QString fingerprint = dialog->findChild<QWidget*>(QStringLiteral("presentedFingerprint"))
                                    ->findChild<QTextEdit*>(QStringLiteral("fingerprint"))
                                    ->toPlainText();
    EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:"))) << fingerprint.toStdString();
    // An unknown host has no stored identity to set beside the presented one.
    EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("expectedFingerprint")));
    dialog->findChild<QVButton*>(QStringLiteral("trustAccept"))->click();
    ASSERT_TRUE(waitUntil([&] { return !form.isTesting(); }));
    EXPECT_EQ(form.testResult(), AddServerScreen::TestResult::success) << form.bannerText().toStdString();
    // value(0) gives a default entry for an empty list, so a missing one shows up as a failed
    // comparison and not as an out-of-range access.
    EXPECT_EQ(runTask(trusted->all()).value(0).fingerprint, fingerprint);

    // A wrong password: the engine's refusal reads as the interface
    // language's sentence about this host, not as the engine's own words.
    set(form, "passwordField", QStringLiteral("not-the-password"));
    auto refused = form.testConnection();
    ASSERT_TRUE(waitUntil([&] { return !form.isTesting(); }));
    EXPECT_EQ(form.testResult(), AddServerScreen::TestResult::failed);
    EXPECT_EQ(form.bannerText(), l10n.errors_authFailed(QStringLiteral("127.0.0.1")));
    set(form, "passwordField", env.at("PASSWORD"));
    auto retried = form.testConnection();
    ASSERT_TRUE(waitUntil([&] { return !form.isTesting(); }));
    EXPECT_EQ(form.testResult(), AddServerScreen::TestResult::success) << form.bannerText().toStdString();

    // Save: stored with its password and opened.
    form.save();
    // The change of route is the sign that saving is done, so the stored server is read only after
    // it.
    ASSERT_TRUE(
        waitUntil([&] { return router->currentLocation().path().startsWith(QStringLiteral("/browser/")); }));
    const auto saved = runTask(container.read(serversRepositoryProvider.ref())->getAllServers());
    // The test connections before this saved nothing of their own.
    ASSERT_EQ(saved.size(), 1);
    const ServerModel server = saved[0];
    EXPECT_EQ(router->currentLocation().path(), QStringLiteral("/browser/") + server.id);
    EXPECT_EQ(runTask(keychain->getPassword(server.id)), env.at("PASSWORD"));

    // Connected, the list shows it so.
    ServersListScreenWrapper list(&container, router.get());
    // Goes to the service without the trust gate, which works because the host key is already
    // stored.
    ASSERT_TRUE(runTask(connections->connect(server, env.at("PASSWORD"))));
    // The screen can be null and its list empty while the wrapper is still loading, so both are
    // checked before the first element is read.
    ASSERT_TRUE(waitUntil([&] {
        return list.screen() && !list.screen()->servers().isEmpty() &&
               list.screen()->servers()[0].status == QVConnectionState::connected;
    }));
    EXPECT_TRUE(list.screen()->servers()[0].isConnected);
    // Needed for the later check that no server is connected, which would otherwise find this
    // connection.
    runTask(connections->disconnectCurrent());

    // The host key changes (the stored one no longer matches): the edit
    // form's test shows the changed-identity dialog; Cancel sends nothing.
    runTask(trusted->trust(server.host, server.port, TrustKind::hostKey,
                           QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")));
    auto* edit = new EditServerScreenWrapper(&container, router.get(), server.id, &window);
    edit->resize(window.size());
    edit->show();
    // The wrapper is given just the id and has no screen until it has loaded the server.
    ASSERT_TRUE(waitUntil([&] { return edit->screen() != nullptr; }));
    AddServerScreen& editForm = *edit->screen();
    const QString probe = QStringLiteral("qvprobe") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    set(editForm, "usernameField", probe);
    set(editForm, "passwordField", env.at("PASSWORD"));
    auto retest = editForm.testConnection();
    ASSERT_TRUE(waitUntil([&] { return trustDialog() != nullptr || !editForm.isTesting(); }));
    // Fetched anew, as the earlier pointer belongs to the dialog that was already answered.
    dialog = trustDialog();
    ASSERT_TRUE(dialog) << editForm.bannerText().toStdString();
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("expectedFingerprint"))
                  ->findChild<QTextEdit*>(QStringLiteral("fingerprint"))
                  ->toPlainText(),
              QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("presentedFingerprint"))
                  ->findChild<QTextEdit*>(QStringLiteral("fingerprint"))
                  ->toPlainText(),
              fingerprint);
    auto* cancel = dialog->findChild<QVButton*>(QStringLiteral("trustCancel"));
    // For a changed identity the emphasised button is the refusal.
    EXPECT_EQ(cancel->variant(), QVButtonVariant::primary);
    EXPECT_EQ(cancel->label(), l10n.trust_cancel());
    cancel->click();
    ASSERT_TRUE(waitUntil([&] { return !editForm.isTesting(); }));
    EXPECT_EQ(editForm.testResult(), AddServerScreen::TestResult::failed);
    EXPECT_FALSE(connections->connectedServerId());
    EXPECT_FALSE(fileText(env.at("SSHD_LOG")).contains(probe)) << "the user name reached sshd";
    // The refusal kept the mismatching entry; nothing new was trusted.
    EXPECT_EQ(runTask(trusted->all()).value(0).fingerprint,
              QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
}
