// The start form and the log viewer end to end: the real engine and the
// local sshd, whose Node.js user has stand-in node, npm and pm2
// (tests/servers/node-standins).

#include "app/screen_wrappers/node_js_dashboard_wrapper.h"
#include "app/wiring/node_js_wiring.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/services/node_js_service.h"
#include "features/nodejs/widgets/log_viewer_dialog.h"
#include "features/nodejs/widgets/process_card.h"
#include "features/nodejs/widgets/start_process_dialog.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text_field.h"
#include "support/local_processes.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>

#include <map>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::hostKeyFingerprint;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::waitUntil;

namespace {

QString processesOf(const QString& user)
{
    QProcess ps;
    ps.start(QStringLiteral("ps"),
             {QStringLiteral("-u"), user, QStringLiteral("-o"), QStringLiteral("args=")});
    ps.waitForFinished(10000);
    return QString::fromUtf8(ps.readAllStandardOutput());
}

// The node user's server on the local sshd as id, its host key trusted.
ServerModel trustedNodeServer(const std::map<QString, QString>& env, const QString& id)
{
    ServerModel s;
    s.id = id;
    s.host = QStringLiteral("127.0.0.1");
    s.port = env.at(QStringLiteral("SSH_PORT")).toInt();
    s.username = env.at(QStringLiteral("USER_NODE"));
    s.protocol = Protocol::sftp;
    runTask(realEngineApi()->trustHost(s.host, s.port, QStringLiteral("ssh"),
                                       hostKeyFingerprint(env.at(QStringLiteral("HOST_KEY_PUB")))));
    return s;
}

void writeScript(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("console.log('hi')\n");
}

// container on the real engine and a hand-driven clock, with the password of
// the server serverId in its keychain.
void useRealEngine(ProviderContainer& container, const std::map<QString, QString>& env,
                   const QString& serverId)
{
    auto keychain = std::make_shared<InMemoryKeychainService>();
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, realEngineApi());
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    container.overrideWithValue<TimerSource>(timerSourceProvider,
                                             std::make_shared<ManualClock>(1'700'000'000'000'000));
    runTask(keychain->storePassword(serverId, env.at(QStringLiteral("PASSWORD"))));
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
    const ServerModel s = trustedNodeServer(env, QStringLiteral("node"));
    // A quote in the name: the path travels through the shell intact.
    const QString app = home + QStringLiteral("/it's-viewer.js");
    ASSERT_NO_FATAL_FAILURE(writeScript(app));

    ProviderContainer container;
    useRealEngine(container, env, s.id);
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
        started = co_await StartProcessDialog::show(&window, processActionsOf(container), true, s.id);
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
            // ps lists every user's processes: only this run's script, by its path.
            if (!p.pm2Name && p.script.endsWith(app))
                process = p;
        }
        return process.has_value();
    }));
    // The output reaches the log file once the stand-in has started.
    ASSERT_TRUE(waitUntil([&] { return QFile(home + QStringLiteral("/viewer.log")).size() > 0; }, 20000));

    bool viewerClosed = false;
    auto view = [&]() -> QCoro::Task<void> {
        co_await LogViewerDialog::show(&window, processLogsOf(container), *process, s.id);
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

// A log read that never ends by itself (the stand-in pm2 holds `logs` while
// a gate file exists), over the real engine and sshd: closing the viewer, or
// the dashboard it was opened from, ends it on the server, and the next
// command for that server runs at once instead of waiting behind it. The
// commands' deadline never comes: time stands still on a hand-driven clock.
TEST(NodeJsDialogsE2e, ClosingTheViewerOrItsDashboardEndsAHungLogRead)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    const auto env = readRunningServersEnv();
    const QString home = env.at(QStringLiteral("HOME_NODE"));
    const QString user = env.at(QStringLiteral("USER_NODE"));
    const ServerModel s = trustedNodeServer(env, QStringLiteral("node-logs"));
    const QString app = home + QStringLiteral("/hung-logs.js");
    ASSERT_NO_FATAL_FAILURE(writeScript(app));
    ProviderContainer container;
    useRealEngine(container, env, s.id);
    auto connections = container.read(serverConnectionManagerProvider.ref());
    runTask(connections->connect(s));
    auto actions = container.read(processActionsProvider.ref());
    runTask(actions->startProcess(home, QStringLiteral("hung-logs"), app, s.id, {}));
    const std::shared_ptr<NodeJsService> nodeJs = container.read(nodeJsServiceProvider.ref());
    const NodeJsContext context = nodeJsContextFor(container, s.id);

    const QString gate = home + QStringLiteral("/logs.gate");
    const auto logsRunning = [&] { return processesOf(user).contains(QStringLiteral("pm2 logs")); };
    // A gate left behind by a failed case would hold every later log read.
    struct Ungate
    {
        QString path;
        ~Ungate() { QFile::remove(path); }
    } ungate{gate};

    QWidget window;
    window.resize(1280, 800);
    window.show();
    new OverlayHost(&window);

    struct Case
    {
        const char* what;
        bool closeDashboard;
    };
    for (const Case& c : {Case{"the viewer closed", false}, Case{"its dashboard closed", true}}) {
        SCOPED_TRACE(c.what);
        auto* page = new NodeJsDashboardWrapper(&container, nullptr, s.id, &window);
        page->resize(window.size());
        page->show();
        NodeJsDashboard* dashboard = page->dashboard();
        ProcessCard* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (ProcessCard* each : dashboard->cards()) {
                if (each->process().pm2Name == QStringLiteral("hung-logs"))
                    card = each;
            }
            return card != nullptr;
        }));
        // The dashboard's own commands are answered: only the log read is left.
        runTask(nodeJs->detectCapabilities(*context.connectedArgs()));

        ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly));
        auto* logs = card->findChild<QAbstractButton*>(QStringLiteral("viewLogsButton"));
        ASSERT_NE(logs, nullptr);
        logs->click();
        ASSERT_TRUE(waitUntil([&] { return window.findChild<LogViewerDialog*>() != nullptr; }));
        ASSERT_TRUE(waitUntil(logsRunning));

        if (c.closeDashboard)
            delete page;
        else
            press(window.findChild<LogViewerDialog*>(), "logViewerClose");
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.findChild<LogViewerDialog*>() == nullptr;
        }));
        EXPECT_TRUE(waitUntil([&] { return !logsRunning(); }, 20000))
            << "the log read still runs on the server";
        bool detected = false;
        auto next = [&]() -> QCoro::Task<void> {
            co_await nodeJs->detectCapabilities(*context.connectedArgs());
            detected = true;
        };
        auto detecting = next();
        EXPECT_TRUE(waitUntil([&] { return detected; }, 20000))
            << "the next command waits behind the log read";
        // Let a held read end, so the next case starts clean.
        QFile::remove(gate);
        ASSERT_TRUE(waitUntil([&] { return detected; }));
        if (!c.closeDashboard)
            delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    runTask(actions->stopProcess(0, QStringLiteral("hung-logs"), s.id));
    QFile::remove(app);
}
