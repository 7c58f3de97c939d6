// The start form and the log viewer end to end: the real engine and the
// local sshd, whose Node.js user has stand-in node, npm and pm2
// (tests/servers/node-standins).

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/widgets/log_viewer_dialog.h"
#include "features/nodejs/widgets/start_process_dialog.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text_field.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::waitUntil;

namespace {

QString hostKeyFingerprint(const QString& publicKeyFile)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  publicKeyFile});
    keygen.waitForFinished(10000);
    return QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
}

void press(QWidget* dialog, const char* name)
{
    auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
    QCoreApplication::processEvents();
}

} // namespace

TEST(NodeJsDialogsE2e, ScriptStartedThroughTheFormShowsItsOutputInTheViewer)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    const auto env = readRunningServersEnv();
    const QString home = env.at(QStringLiteral("HOME_NODE"));
    ServerModel s;
    s.id = QStringLiteral("node");
    s.host = QStringLiteral("127.0.0.1");
    s.port = env.at(QStringLiteral("SSH_PORT")).toInt();
    s.username = env.at(QStringLiteral("USER_NODE"));
    s.protocol = Protocol::sftp;
    runTask(realEngineApi()->trustHost(s.host, s.port, QStringLiteral("ssh"),
                                       hostKeyFingerprint(env.at(QStringLiteral("HOST_KEY_PUB")))));
    // A quote in the name: the path travels through the shell intact.
    const QString app = home + QStringLiteral("/it's-viewer.js");
    {
        QFile f(app);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("console.log('hi')\n");
    }

    ProviderContainer container;
    auto keychain = std::make_shared<InMemoryKeychainService>();
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    container.overrideWithValue<TimerSource>(timerSourceProvider,
                                             std::make_shared<ManualClock>(1'700'000'000'000'000));
    runTask(keychain->storePassword(s.id, env.at(QStringLiteral("PASSWORD"))));
    runTask(container.read(serverConnectionManagerProvider.ref())->connect(s));

    QWidget window;
    window.resize(1280, 800);
    window.show();
    new OverlayHost(&window);
    SystemTimerSource timers;
    new SnackBarHost(&window, &timers);

    // Start it in the background with its own log file.
    std::optional<std::optional<bool>> started;
    auto start = [&]() -> QCoro::Task<void> {
        started = co_await StartProcessDialog::show(&window, container, true, s.id);
    };
    start();
    QCoreApplication::processEvents();
    auto* form = window.findChild<StartProcessDialog*>();
    ASSERT_NE(form, nullptr);
    press(form, "startMode_nodeScript");
    press(form, "startUsePm2");
    form->scriptPathField()->lineEdit()->setText(app);
    form->workingDirectoryField()->lineEdit()->setText(home);
    form->logFileField()->lineEdit()->setText(QStringLiteral("viewer.log"));
    press(form, "startProcessStart");
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_EQ(*started, std::optional<bool>(true))
        << (form ? form->errorText().value_or(QString()).toStdString() : "");

    auto list = container.watch(runningProcessesProvider(s.id));
    std::optional<ProcessInfo> process;
    ASSERT_TRUE(waitUntil([&] {
        for (const ProcessInfo& p : list->state().valueOrNull().value_or(QList<ProcessInfo>())) {
            if (!p.pm2Name && p.script.endsWith(QStringLiteral("viewer.js")))
                process = p;
        }
        return process.has_value();
    }));
    // The output reaches the log file once the stand-in has started.
    ASSERT_TRUE(waitUntil([&] { return QFile(home + QStringLiteral("/viewer.log")).size() > 0; }, 20000));

    bool viewerClosed = false;
    auto view = [&]() -> QCoro::Task<void> {
        co_await LogViewerDialog::show(&window, container, *process, s.id);
        viewerClosed = true;
    };
    view();
    auto* viewer = window.findChild<LogViewerDialog*>();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !viewer->shownRows().isEmpty(); }));
    EXPECT_EQ(viewer->shownRows().front().message, QStringLiteral("started ") + app);
    press(viewer, "logViewerCopyAll");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("[INFO] started ") + app));
    press(viewer, "logViewerClose");
    EXPECT_TRUE(waitUntil([&] { return viewerClosed; }));

    runTask(container.read(processActionsProvider.ref())->stopProcess(process->pid, std::nullopt, s.id));
    EXPECT_TRUE(
        waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(process->pid)); }, 20000));
}
