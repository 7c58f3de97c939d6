// The Node.js dashboard over a scripted engine: what it shows for each state
// of the detection and of the process list, and what its actions send.

#include "features/nodejs/views/node_js_dashboard.h"

#include "app/wiring/node_js_wiring.h"
#include "bridge_generated/api_error.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/widgets/process_card.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"
#include "support/back_keys.h"
#include "support/run_task.h"
#include "support/servers_container.h"
#include "support/thread_stall_meter.h"
#include "support/touch.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoro/QCoroFuture>
#include <QMenu>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

// `pm2 jlist` entries as PM2 prints them.
QString pm2Entry(qint64 pid, const char* name, const char* status, int restarts = 0)
{
    // The placeholders are filled lowest number first, and %2 stands twice: pm2Entry(41, "api",
    // "online") gives pid 41, name api, script /srv/api.js and restart_time 0. Name and status go
    // in without JSON escaping, so they must hold no quotes or backslashes. The pm_id is 0 for
    // every entry built here, which is why the tests expect commands such as pm2 stop '0'.
    return QStringLiteral("{\"pid\":%1,\"name\":\"%2\",\"pm_id\":0,\"monit\":{\"cpu\":1,\"memory\":1048576},"
                          "\"pm2_env\":{\"pm_exec_path\":\"/srv/%2.js\",\"status\":\"%3\","
                          "\"pm_uptime\":1767323000000,\"restart_time\":%4}}")
        .arg(pid)
        .arg(QString::fromLatin1(name), QString::fromLatin1(status))
        .arg(restarts);
}

// Shows a dashboard in a real window over an engine that replies like a server with Node.js, npm
// and PM2. A test sets the fields below, connects, calls open() and then inspects the widgets or
// the commands sent. The fields are read when a command is answered, not when the dashboard is
// built, so changing one takes effect at the next detection, listing or action.
class NodeJsDashboardTest : public ::testing::Test
{
protected:
    NodeJsDashboardTest()
    {
        // Language and animation are settings of the whole process. The expected texts are
        // English, and the checks look at widgets right after an action, with no time for a
        // transition to run. The destructor turns animations on again for the tests that follow.
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        env.engine->answerWith(QStringLiteral("executeSshCommandCancellable"),
                               [this](const FakeEngineApi::Call& call) {
                                   return answer(call.args.value(QStringLiteral("command")).toString());
                               });
        window.resize(1000, 800);
        window.show();
        // The window owns both hosts as their parent. It is declared after env, so it and its
        // children are destroyed first, and the clock the snack bars were given outlives them.
        new OverlayHost(&window);
        bars = new SnackBarHost(&window, env.clock.get());
    }
    ~NodeJsDashboardTest() override
    {
        // The dashboard goes before the held calls are completed, so their answers cannot reach
        // it. A test that has deleted it must have set the pointer to null, or this would delete
        // it twice. The calls end here, while the fields that the script reads still exist.
        delete dashboard;
        env.engine->completeAll();
        QVMotion::setAnimationsEnabled(true);
    }

    FakeEngineApi::Answer answer(const QString& line)
    {
        const auto out = [](const QString& text) {
            return FakeEngineApi::Answer{SshCommandResult{0, text, {}}, nullptr};
        };
        // An engine failure carries an exception and no exit status. A command that ran but failed
        // is scripted through actionStatus instead.
        const auto fails = [](const QString& text) {
            return FakeEngineApi::Answer{
                {}, std::make_exception_ptr(bridge::ApiError(QStringLiteral("CONNECTION_FAILED"), text))};
        };
        // Probes and listings are matched by their whole line; a command that differs in one
        // character counts as an action further down. A detection failure replaces the answer to
        // the node version alone: npm and PM2 still report theirs, which is how a server without
        // Node.js but with both tools comes about.
        if (line == QLatin1String(nodeCommands::kNodeVersion))
            return detectionFailure ? fails(*detectionFailure) : out(node);
        if (line == QLatin1String(nodeCommands::kNpmVersion))
            return out(QStringLiteral("10.2.4\n"));
        if (line == QLatin1String(nodeCommands::kPm2Version))
            return out(QStringLiteral("5.3.1\n"));
        if (line == QLatin1String(nodeCommands::kWhichNode))
            return out(QStringLiteral("/usr/bin/node\n"));
        // pm2Raw wins over listFailure, and listFailure over pm2List. An empty pm2List becomes
        // "[]", a valid listing without processes, and several entries have to be joined with
        // commas by the test.
        if (line == QLatin1String(nodeCommands::kPm2List)) {
            if (pm2Raw)
                return out(*pm2Raw);
            return listFailure ? fails(*listFailure) : out(QLatin1Char('[') + pm2List + QLatin1Char(']'));
        }
        if (line == QLatin1String(nodeCommands::kPsList))
            return out(psText);
        // What is neither probe nor listing is recorded in order of sending. Its text is returned
        // as standard output even when actionStatus is not 0, so a test of a failure finds its
        // reason there.
        actionLines << line;
        return FakeEngineApi::Answer{SshCommandResult{actionStatus, actionOutput, {}}, nullptr};
    }

    // Connecting under another id moves the connection there, so that a dashboard for server 1 can
    // be opened while server 2 is the connected one.
    void connectTo(const char* id)
    {
        ServerModel s;
        s.id = QString::fromLatin1(id);
        s.host = QStringLiteral("h");
        s.port = 22;
        s.username = QStringLiteral("u");
        s.protocol = Protocol::sftp;
        runTask(env.container.read(serverConnectionManagerProvider.ref())->connect(s));
    }
    // The dashboard is for server 1, whichever server is connected. The pointer is overwritten
    // without a delete, so a test that opens a second one removes the first beforehand. The size
    // is taken from the window and decides between the compact and the wide layout, so a test of
    // the compact page resizes the window before this call. Unless completions are held, detection
    // and the first listing are over on return.
    NodeJsDashboard* open(NodeJsDashboard::Options options = {})
    {
        const QString id = QStringLiteral("1");
        dashboard =
            new NodeJsDashboard(nodeJsDashboardSources(env.container, id), id, std::move(options), &window);
        dashboard->resize(window.size());
        dashboard->show();
        settle();
        return dashboard;
    }
    // The commands to one server go one at a time, each answered a turn
    // later: detection and the first listing take six turns.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            ServersContainer::drainEvents();
    }
    // The name of the first body view that is visible, or an empty string if none is. A widget
    // counts as visible in Qt only if its parents are shown too, so this relies on the window
    // shown in the constructor.
    QString page() const
    {
        for (const char* name : {"nodejsLoading", "nodejsError", "nodejsNotAvailable", "nodejsContent"}) {
            auto* w = dashboard->findChild<QWidget*>(QLatin1String(name));
            if (w && w->isVisible())
                return QLatin1String(name);
        }
        return {};
    }
    // Counts the commands recorded since the last clearCalls() that begin with `start`, so that
    // the arguments after it need not be repeated in the tests.
    int commandsLike(const char* start) const
    {
        int n = 0;
        for (const auto& call : env.engine->callsOf(QStringLiteral("executeSshCommandCancellable")))
            n += call.args.value(QStringLiteral("command")).toString().startsWith(QLatin1String(start)) ? 1
                                                                                                        : 0;
        return n;
    }
    // Posted events are delivered first, so that a dialog whose appearance waits in the queue is
    // found. The result is null if nothing is on top or if the top content is no QVDialog.
    QVDialog* dialog() const
    {
        QCoreApplication::sendPostedEvents();
        return qobject_cast<QVDialog*>(OverlayHost::of(&window)->topContent());
    }
    // Null for an index out of range, so the tests assert the number of cards before they use one.
    ProcessCard* card(qsizetype i) const { return dashboard->cards().value(i); }

    // Declared first and so destroyed last, after the window and the fields.
    ServersContainer env;
    QWidget window;
    SnackBarHost* bars = nullptr;
    NodeJsDashboard* dashboard = nullptr;
    QString node = QStringLiteral("v20.11.0\n");
    std::optional<QString> detectionFailure;
    std::optional<QString> listFailure;
    QString pm2List;
    // `jlist`'s whole output, as printed, instead of the array of pm2List.
    std::optional<QString> pm2Raw;
    // The output of the ps listing as printed, one process a line; empty means that no process is
    // found this way.
    QString psText;
    int actionStatus = 0;
    QString actionOutput;
    QStringList actionLines;
};

} // namespace

// Runs one dashboard after another through a table of server states and checks which view shows,
// its text, the online count and the number of cards. The count covers online processes only: with
// a and c online and b stopped the pill reads "2" beside three cards, and with one stopped and one
// errored it reads "0" beside two.
TEST_F(NodeJsDashboardTest, BodyStatesAsShown)
{
    struct Case
    {
        const char* what;
        const char* connected; // the server connected, none: nothing
        std::optional<QString> detectionFailure;
        const char* node;
        std::optional<QString> listFailure;
        QString pm2List;
        QString page;
        // The error view's message, or the process section's text: how it
        // starts and what it holds (engine failures add their code).
        QString starts;
        QString ends;
        QString pill;
        qsizetype cards;
    };
    // U+202E reverses the direction of the text after it, so an error message shown raw could read
    // as something else. The view has to spell it out, and to replace the line break by the symbol
    // U+240A, which also keeps the message on one line.
    const QString rlo = QString(QChar(0x202E));
    const std::vector<Case> cases{
        {"another server", "2", {}, "v20.11.0", {}, {}, "nodejsError", "Server not connected", {}, {}, 0},
        {"detection fails; the server's text made visible",
         "1",
         QStringLiteral("reset") + rlo + QStringLiteral("\nby peer"),
         "v20.11.0",
         {},
         {},
         "nodejsError",
         {},
         "reset<U+202E>\u240Aby peer",
         {},
         0},
        {"no node, though npm and PM2", "1", {}, "", {}, {}, "nodejsNotAvailable", {}, {}, {}, 0},
        {"empty list",
         "1",
         {},
         "v20.11.0",
         {},
         {},
         "nodejsContent",
         "No Node.js processes running",
         {},
         "0",
         0},
        {"only stopped and errored",
         "1",
         {},
         "v20.11.0",
         {},
         pm2Entry(0, "a", "stopped") + "," + pm2Entry(0, "b", "errored"),
         "nodejsContent",
         {},
         {},
         "0",
         2},
        {"two online of three",
         "1",
         {},
         "v20.11.0",
         {},
         pm2Entry(5, "a", "online") + "," + pm2Entry(0, "b", "stopped") + "," + pm2Entry(6, "c", "online"),
         "nodejsContent",
         {},
         {},
         "2",
         3},
        {"list fails",
         "1",
         {},
         "v20.11.0",
         QStringLiteral("timeout"),
         {},
         "nodejsContent",
         "Failed to load processes: ",
         "timeout",
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.connected)
            connectTo(c.connected);
        // All of the script is written anew for each case and before open(), since detection and
        // the first listing run inside it. An empty c.node makes the answer a lone line break: the
        // command succeeds but names no version, which counts as Node.js not being there.
        detectionFailure = c.detectionFailure;
        node = QString::fromLatin1(c.node) + QLatin1Char('\n');
        listFailure = c.listFailure;
        pm2List = c.pm2List;
        open();
        EXPECT_EQ(page(), c.page);
        const QString shown = c.page == "nodejsError"     ? dashboard->errorMessage()
                              : c.page == "nodejsContent" ? dashboard->sectionMessage()
                                                          : QString();
        // An empty expectation matches any text in both calls, so a case that sets neither would
        // pass whatever was shown. The check below closes that gap by asking for no text at all.
        EXPECT_TRUE(shown.startsWith(c.starts) && shown.contains(c.ends)) << shown.toStdString();
        if (c.starts.isEmpty() && c.ends.isEmpty()) {
            EXPECT_EQ(shown, QString());
        }
        if (c.page == "nodejsContent") {
            EXPECT_EQ(dashboard->onlinePill(), c.pill);
        }
        EXPECT_EQ(dashboard->cards().size(), c.cards);
        // The start button stays beside a failed list; it is never offered without Node.js.
        EXPECT_EQ(dashboard->startButton()->isVisible(), c.page == "nodejsContent");
        // The next case expects new answers for the same server 1, so the old dashboard goes and
        // its remaining events run before the script changes.
        delete dashboard;
        dashboard = nullptr;
        settle();
    }
}

// Holds the engine's answers to look at the states in between: loading at first, the error view
// for another server, Retry, Refresh, and a dashboard closed in the middle of a refresh.
TEST_F(NodeJsDashboardTest, LoadingShowsProgressAndRetryRunsDetectionOnly)
{
    connectTo("1");
    // With completions held the first probe gets no answer, so the page stays at loading through
    // the settling in open().
    env.engine->setManualCompletion(true);
    open();
    EXPECT_EQ(page(), "nodejsLoading");
    // Manual mode has to end before completeAll(). The probes follow one another, and while the
    // mode is on, completing one only leaves the next one pending.
    env.engine->setManualCompletion(false);
    env.engine->completeAll();
    settle();
    EXPECT_EQ(page(), "nodejsContent");

    // Seen from another server: the error view, until Retry finds this one connected.
    delete dashboard;
    settle();
    connectTo("2");
    open();
    ASSERT_EQ(page(), "nodejsError");
    connectTo("1");
    // The counts below start here. Retry therefore accounts for the single node --version, and the
    // Refresh after it brings that count to 2.
    env.engine->clearCalls();
    dashboard->retryButton()->click();
    settle();
    EXPECT_EQ(page(), "nodejsContent");
    EXPECT_EQ(commandsLike("node --version"), 1);
    EXPECT_EQ(commandsLike("pm2 jlist") + commandsLike("ps aux"), 0) << "Retry leaves the list alone";

    // Refresh reloads both, through loading.
    env.engine->setManualCompletion(true);
    dashboard->findChild<QVIconButton*>(QStringLiteral("refreshButton"))->click();
    settle();
    EXPECT_EQ(page(), "nodejsLoading");
    EXPECT_EQ(commandsLike("node --version"), 2);
    // The listing waits its turn behind the four probes: one command at a time.
    EXPECT_EQ(env.engine->pendingCount(), 1);
    // complete(0) ends the one pending command and the next takes its place. After the node, npm,
    // PM2 and which probes the listing is sent, the first since the calls were cleared.
    for (int probe = 0; probe < 4; ++probe)
        env.engine->complete(0);
    EXPECT_EQ(commandsLike("pm2 jlist"), 1);
    // Closed before the answers: they change nothing and nobody is touched.
    delete dashboard;
    dashboard = nullptr;
    env.engine->completeAll();
    settle();
    EXPECT_FALSE(bars->isShowing());
}

// Two processes from two sources: card 0 is the PM2 app with pid 41, card 1 the plain process with
// pid 11, since PM2's entries come first. The plain one is stopped by a kill of its pid, the PM2
// one through pm2 with the pm_id 0 that pm2Entry writes.
TEST_F(NodeJsDashboardTest, StopAsksThenSendsOneActionForThatProcess)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    // The columns are those of ps aux: user, pid, CPU, memory share, virtual size, resident size,
    // terminal, state, start, time and command. Here the pid is 11 and the script /srv/w.js, from
    // which the card takes the name w.js.
    psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    open();
    ASSERT_EQ(dashboard->cards().size(), 2);
    struct Case
    {
        qsizetype card;
        bool confirm;
        QStringList sent;
        QString bar;
    };
    const std::vector<Case> cases{
        {1, false, {}, {}},
        {1, true, {"kill 11"}, "Stopped w.js"},
        // PM2 gets the process's id, never a name it could misread.
        {0, true, {"pm2 stop '0'"}, "Stopped api"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.join(',').toStdString());
        // Both are emptied for each case, or the command and the message of the case before would
        // still be there to compare.
        actionLines.clear();
        bars->clear();
        card(c.card)->stopButton()->click();
        QVDialog* asked = dialog();
        ASSERT_NE(asked, nullptr);
        // Ends the question as its buttons would. With false nothing may be sent and no bar
        // appears, which the first case checks.
        asked->finish(c.confirm);
        settle();
        EXPECT_EQ(actionLines, c.sent);
        EXPECT_EQ(bars->currentMessage(), c.bar);
        if (!c.sent.isEmpty()) {
            // The command went to the connected server.
            const auto calls = env.engine->callsOf(QStringLiteral("executeSshCommandCancellable"));
            EXPECT_EQ(calls.constLast().args.value(QStringLiteral("host")).toString(), "h");
        }
    }
}

// Goes through three failures: a kill the system refuses, a restart PM2 refuses, and a stop after
// the connection has gone. The reason shown comes from the command's output in the first two and
// from the app itself in the last.
TEST_F(NodeJsDashboardTest, FailedActionsShowTheServiceReasonOnRed)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    open();
    ASSERT_EQ(dashboard->cards().size(), 2);
    // Set only after open(), though detection and listing would not be touched by it: the status
    // applies to actions alone.
    actionStatus = 1;
    actionOutput = QStringLiteral("kill: (11) - Operation not permitted");
    card(1)->stopButton()->click();
    dialog()->finish(true);
    settle();
    EXPECT_TRUE(bars->currentMessage().startsWith(QStringLiteral("Failed to stop: ")));
    EXPECT_TRUE(bars->currentMessage().contains(actionOutput)) << bars->currentMessage().toStdString();
    EXPECT_EQ(bars->currentBackground(), QVColorsExtension::current().errorColor());

    bars->clear();
    actionOutput = QStringLiteral("[PM2][ERROR] Process or Namespace api not found");
    ASSERT_NE(card(0)->restartButton(), nullptr);
    // A restart is sent at once, without the question that a stop asks, so no dialog is answered
    // here.
    card(0)->restartButton()->click();
    settle();
    EXPECT_EQ(actionLines.constLast(), "pm2 restart '0'");
    EXPECT_TRUE(bars->currentMessage().startsWith(QStringLiteral("Failed to restart: ")));
    // The whole text is compared, because PM2's own "[PM2][ERROR] " in front of the reason must
    // not reach the user.
    EXPECT_EQ(bars->currentMessage(), "Failed to restart: Process or Namespace api not found");
    EXPECT_EQ(bars->currentBackground(), QVColorsExtension::current().errorColor());

    // Disconnected meanwhile: the failure says so and nothing is sent.
    bars->clear();
    actionLines.clear();
    // The cards stay after the connection ends and their buttons still work. The connection is
    // looked at when the action is to be sent, so the question is asked and answered before the
    // failure shows.
    env.container.read(serverConnectionManagerProvider.ref())->disconnect();
    card(1)->stopButton()->click();
    dialog()->finish(true);
    settle();
    EXPECT_TRUE(actionLines.isEmpty());
    EXPECT_EQ(bars->currentMessage(), "Failed to stop: Exception: Server not connected");
}

// PM2 lists two apps here, the second with neither a name nor a status. It still gets a card,
// which makes three with the plain process, but like that one it offers no restart.
TEST_F(NodeJsDashboardTest, RestartIsOfferedOnlyWithAPm2Name)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online") + "," + QStringLiteral("{\"pid\":42,\"pm_id\":3,\"pm2_env\":{}}");
    psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    open();
    ASSERT_EQ(dashboard->cards().size(), 3);
    for (ProcessCard* c : dashboard->cards()) {
        SCOPED_TRACE(c->process().toString().toStdString());
        // Compares both ways: a button without a PM2 name fails, and so does a name without a
        // button. An empty name counts as none.
        EXPECT_EQ(c->restartButton() != nullptr,
                  c->process().pm2Name.has_value() && !c->process().pm2Name->isEmpty());
        EXPECT_NE(c->viewLogsButton(), nullptr);
        EXPECT_NE(c->stopButton(), nullptr);
    }
    EXPECT_NE(card(0)->restartButton(), nullptr);

    card(0)->restartButton()->click();
    settle();
    EXPECT_EQ(actionLines, QStringList{"pm2 restart '0'"});
    EXPECT_EQ(bars->currentMessage(), "Restarting api...");
}

// A stop is confirmed and the dashboard is closed before the server answers. The command must
// still run to its end, while its outcome is shown nowhere.
TEST_F(NodeJsDashboardTest, LeavingWhileAStopRunsShowsNothing)
{
    connectTo("1");
    psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    open();
    ASSERT_EQ(dashboard->cards().size(), 1);
    card(0)->stopButton()->click();
    // Switched on after the listing has been read and before the answer to the question, so that
    // the kill alone is held. The pending count of 1 below confirms it.
    env.engine->setManualCompletion(true);
    dialog()->finish(true);
    settle();
    ASSERT_EQ(env.engine->pendingCount(), 1);
    delete dashboard;
    dashboard = nullptr;
    env.engine->setManualCompletion(false);
    env.engine->completeAll();
    settle();
    EXPECT_EQ(actionLines, QStringList{"kill 11"}) << "the command still completes";
    EXPECT_FALSE(bars->isShowing());
}

// Stands for a start form: it waits until `closed` finishes, if given, and then yields what
// `result` points to at that moment, not at the time of the click. The future is taken by value,
// so the coroutine keeps its own. The pointer is not: its target has to outlive the wait.
QCoro::Task<std::optional<bool>> formOutcome(std::optional<QFuture<void>> closed,
                                             const std::optional<bool>* result)
{
    if (closed)
        co_await *closed;
    co_return *result;
}

// Replaces the log view and the start form by hooks and checks what the dashboard passes to them
// and makes of their outcome.
TEST_F(NodeJsDashboardTest, LogsAndStartGoThroughTheirHooks)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    std::vector<ProcessInfo> logsOf;
    std::vector<bool> startedWith;
    std::optional<bool> formResult;
    std::optional<QPromise<void>> formOpen; // set: the form stays open until it finishes
    NodeJsDashboard::Options options;
    // This hook may be a coroutine although it captures by reference: it never suspends, so
    // nothing of the closure is read after the call has returned.
    options.openLogs = [&](QWidget*, ProcessInfo process) -> QCoro::Task<void> {
        logsOf.push_back(process);
        co_return;
    };
    // Not a coroutine itself: the dashboard (and this closure with it) may
    // be gone when the form ends, so the waiting coroutine holds its own
    // copies.
    options.startProcess = [&](QWidget*, bool pm2) {
        startedWith.push_back(pm2);
        return formOutcome(formOpen ? std::optional(formOpen->future()) : std::nullopt, &formResult);
    };
    open(std::move(options));
    ASSERT_EQ(dashboard->cards().size(), 1);
    card(0)->viewLogsButton()->click();
    // Checked without settling in between, as the hook is called during the click itself.
    ASSERT_EQ(logsOf.size(), 1u);
    EXPECT_EQ(logsOf[0].pid, 41);
    EXPECT_EQ(logsOf[0].pm2Name, QStringLiteral("api"));

    // No value is a form closed without an outcome, false one that started nothing. Neither may
    // announce a success.
    for (const std::optional<bool> result : {std::optional<bool>(), std::optional<bool>(false)}) {
        formResult = result;
        dashboard->startButton()->click();
        settle();
        EXPECT_FALSE(bars->isShowing());
    }
    formResult = true;
    dashboard->startButton()->click();
    settle();
    EXPECT_EQ(bars->currentMessage(), "Process started successfully");
    // One entry for each of the three clicks so far. They are true because detection found PM2,
    // whose probe is answered with 5.3.1.
    EXPECT_EQ(startedWith, (std::vector<bool>{true, true, true}));

    // The form ends after the dashboard went: no bar.
    bars->clear();
    // The promise has to exist before the click, since the hook takes its future then. formResult
    // is still true from above: with the dashboard open this form would bring up the success bar,
    // so its absence shows that the late outcome was dropped.
    formOpen.emplace();
    formOpen->start();
    dashboard->startButton()->click();
    settle();
    delete dashboard;
    dashboard = nullptr;
    formOpen->finish();
    settle();
    EXPECT_EQ(startedWith.size(), 4u);
    EXPECT_FALSE(bars->isShowing());
}

// Cards are compared by pointer, since a rebuilt card would look the same but lose its state, such
// as an open menu.
TEST_F(NodeJsDashboardTest, ARefreshKeepsTheCardsOfProcessesStillRunningAndBuildsOnlyNewOnes)
{
    // Other processes coming and going must not rebuild every card: each
    // rebuild re-lays out the whole list and froze the window at every
    // refresh on a busy server.
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    psText = QStringLiteral("u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    open();
    ASSERT_EQ(dashboard->cards().size(), 2);
    // A copy of the pointers, api's card at 0 and the worker's at 1, to compare with the lists
    // after the refreshes.
    const QList<ProcessCard*> before = dashboard->cards();

    // The new process stands before the old one in the listing, so its card has to go between two
    // that are kept: from 41, 11 to 41, 9, 11. Adding it at the end would fail the order check
    // below.
    psText = QStringLiteral("u 9 0.5 0 1 1 ? S 1 0 node /srv/new.js\n"
                            "u 11 0.5 0 1 1 ? S 1 0 node /srv/w.js\n");
    // Refreshes only the list, through the same provider that the dashboard follows. The refresh
    // button would also repeat the detection and pass through the loading view.
    runTask(env.container.read(runningProcessesProvider(QStringLiteral("1")))->refresh());
    settle();
    const QList<ProcessCard*> after = dashboard->cards();
    ASSERT_EQ(after.size(), 3);
    QList<qint64> pids;
    for (ProcessCard* c : after)
        pids << c->process().pid;
    EXPECT_EQ(pids, (QList<qint64>{41, 9, 11})) << "cards follow the list's order";
    EXPECT_EQ(after.at(0), before.at(0)) << "api's card is kept";
    EXPECT_EQ(after.at(2), before.at(1)) << "the worker's card is kept";

    // Without ps output the two plain processes are gone. Their cards must go as well, and api's
    // card still be the first one built.
    psText.clear();
    runTask(env.container.read(runningProcessesProvider(QStringLiteral("1")))->refresh());
    settle();
    ASSERT_EQ(dashboard->cards().size(), 1);
    EXPECT_EQ(dashboard->cards().at(0), before.at(0));

    // A PM2 restart gives the app a new pid: it is still the same app, and
    // its card (with a menu the user may have open on it) stays.
    pm2List = pm2Entry(77, "api", "online", 1);
    // The pid changes from 41 to 77 while the name and pm_id stay, so a card matched by its pid
    // alone would be thrown away here.
    runTask(env.container.read(runningProcessesProvider(QStringLiteral("1")))->refresh());
    settle();
    ASSERT_EQ(dashboard->cards().size(), 1);
    EXPECT_EQ(dashboard->cards().at(0), before.at(0)) << "the restarted app keeps its card";
    EXPECT_EQ(dashboard->cards().at(0)->process().pid, 77) << "with its new figures";
}

// Resizes one open dashboard across the limit in both directions and checks that only the layout
// changes.
TEST_F(NodeJsDashboardTest, FollowsThe600PixelBoundaryKeepingItsListAndCards)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online") + QLatin1Char(',') + pm2Entry(42, "worker", "stopped");
    open();
    const QList<ProcessCard*> cards = dashboard->cards();
    ASSERT_EQ(cards.size(), 2);
    ASSERT_FALSE(dashboard->isCompact());
    // Taken before the resizing, to be compared at the end: a switch that built the page anew
    // would list the processes once more.
    const int listings = commandsLike("pm2 jlist");

    // Width, expected layout.
    const struct
    {
        int width;
        bool compact;
    } steps[] = {{599, true}, {600, false}, {390, true}, {1000, false}};
    // 599 and 600 stand on either side of the limit: 599 is compact, 600 already wide. With 390
    // and 1000 after them the layout changes at all four steps, starting from the wide page.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 844);
        // The dashboard was placed in the window without a layout, so it does not follow the
        // window's size by itself.
        dashboard->resize(window.size());
        settle();
        EXPECT_EQ(dashboard->isCompact(), step.compact);
        EXPECT_EQ(dashboard->findChild<QWidget*>(QStringLiteral("nodejsPageBar"))->isVisible(), step.compact);
        EXPECT_EQ(dashboard->findChild<QWidget*>(QStringLiteral("nodejsHeader"))->isVisible(), !step.compact);
        // There are two start buttons, one for each layout, and exactly one may show.
        // startButton() has to return that one, which the check after them confirms.
        EXPECT_EQ(dashboard->findChild<QWidget*>(QStringLiteral("startProcessButton"))->isVisible(),
                  !step.compact);
        EXPECT_EQ(dashboard->findChild<QWidget*>(QStringLiteral("pageStartProcessButton"))->isVisible(),
                  step.compact);
        EXPECT_TRUE(dashboard->startButton()->isVisible());
        // The same cards, each in the dashboard's layout.
        EXPECT_EQ(dashboard->cards(), cards);
        for (ProcessCard* c : cards)
            EXPECT_EQ(c->isCompact(), step.compact);
        EXPECT_EQ(page(), "nodejsContent");
        EXPECT_EQ(dashboard->onlinePill(), "1");
    }
    // A switch only redraws: nothing is listed again.
    EXPECT_EQ(commandsLike("pm2 jlist"), listings);
}

// Walks through the actions of the compact page, where they sit in other places than on the wide
// one: the start button below the heading, the card's actions in a menu, refresh and back in the
// page's bar.
TEST_F(NodeJsDashboardTest, CompactActionsAreReachedThroughTheToolbarTheWideStartAndTheCardMenu)
{
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    window.resize(390, 844);
    std::vector<qint64> logsOf;
    int forms = 0;
    int backs = 0;
    // The form's outcome is read through a pointer to this variable, so it is declared in the test
    // and not inside the hook.
    const std::optional<bool> cancelled = false;
    NodeJsDashboard::Options options;
    options.onBack = [&] { ++backs; };
    options.openLogs = [&](QWidget*, ProcessInfo process) -> QCoro::Task<void> {
        logsOf.push_back(process.pid);
        co_return;
    };
    options.startProcess = [&](QWidget*, bool) {
        ++forms;
        return formOutcome(std::nullopt, &cancelled);
    };
    open(std::move(options));
    ASSERT_TRUE(dashboard->isCompact());
    ASSERT_EQ(dashboard->cards().size(), 1);

    // The start button spans the content under the heading, a finger high.
    QVButton* start = dashboard->startButton();
    EXPECT_EQ(start->objectName(), "pageStartProcessButton");
    EXPECT_EQ(start->height(), 48);
    EXPECT_EQ(start->width(), card(0)->width());
    // Both positions are mapped to the dashboard first, since y() alone is relative to a widget's
    // own parent and the two may have different ones.
    EXPECT_GT(start->mapTo(dashboard, QPoint()).y(),
              dashboard->findChild<QWidget*>(QStringLiteral("runningProcessesTitle"))
                  ->mapTo(dashboard, QPoint())
                  .y());
    start->click();
    settle();
    EXPECT_EQ(forms, 1);

    // The card's actions sit in its menu.
    EXPECT_FALSE(card(0)->viewLogsButton()->isVisible());
    ASSERT_TRUE(card(0)->actionsButton()->isVisible());
    // The menu is built by this call and belongs to the test, which deletes it below. It is never
    // opened: triggering its first action, the logs, is enough to reach the hook.
    QMenu* menu = card(0)->createActionsMenu();
    menu->actions().constFirst()->trigger();
    settle();
    EXPECT_EQ(logsOf, std::vector<qint64>{41});
    delete menu;

    const int before = commandsLike("node --version");
    dashboard->findChild<QAbstractButton*>(QStringLiteral("pageRefreshButton"))->click();
    settle();
    // One more than before the click, because the refresh in the page's bar repeats the detection
    // as well.
    EXPECT_EQ(commandsLike("node --version"), before + 1);
    dashboard->findChild<QAbstractButton*>(QStringLiteral("pageBackButton"))->click();
    EXPECT_EQ(backs, 1);
}

// Opens the page in eight languages, each with an empty and a filled list. Longer translations
// must neither push the start button past the margins nor be cut off in height.
TEST_F(NodeJsDashboardTest, CompactContentFitsAPhoneWidthInEveryLanguage)
{
    connectTo("1");
    window.resize(390, 844);
    for (const char* language : {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"}) {
        SCOPED_TRACE(language);
        AppLocalizations::setCurrent(lookupAppLocalizations(QString::fromLatin1(language)));
        // Empty and listed: the empty box's texts are the longest lines.
        for (const QString& list : {QString(), pm2Entry(41, "api", "online")}) {
            pm2List = list;
            // Deleting null in the first round does nothing. Later rounds need it, since open()
            // overwrites the pointer, and a new dashboard takes its texts from the language set
            // above.
            delete dashboard;
            open();
            ASSERT_TRUE(dashboard->isCompact());
            const QRect start(dashboard->startButton()->mapTo(dashboard, QPoint()),
                              dashboard->startButton()->size());
            // The page's 16-pixel margins stay on both sides.
            EXPECT_EQ(start.left(), 16);
            // QRect::right() is the last pixel inside, left + width - 1. On a page 390 wide a
            // button from 16 with a width of 358 ends at 373, within the limit of 374.
            EXPECT_LE(start.right(), dashboard->width() - 16);
            // A text that wraps gets the height of all its lines.
            for (const QVText* text :
                 dashboard->findChild<QWidget*>(QStringLiteral("processesEmpty"))->findChildren<QVText*>()) {
                // With a filled list the empty box is hidden and its texts have no meaningful
                // size, so only visible ones are measured.
                if (text->isVisible()) {
                    EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                        << text->text().toStdString();
                }
            }
        }
    }
    AppLocalizations::setCurrent(appLocalizationsEn());
}

// What a hostile or broken server may print for `pm2 jlist` and `ps`, through
// the refresh of an open dashboard: no crash (the sanitized run also checks
// for undefined behaviour), a list where one can be read, and the window's
// thread never kept busy long (the parsing runs on a worker). The bound is a
// guard for slow sanitized builds; the target of 50 ms is the benchmark's.
TEST_F(NodeJsDashboardTest, HostileListingsNeitherCrashNorStallTheWindow)
{
    constexpr double kGuardMs = 250;
    const QString entry = pm2Entry(41, "api", "online");
    // The numbers come in as text and are pasted into the JSON as they are, since some of them fit
    // no C++ integer: 18446744073709551615 is 2^64 - 1, twice the signed 64-bit range.
    const auto withNumbers = [](const char* memory, const char* uptime, const char* restarts) {
        return QStringLiteral(
                   "[{\"pid\":42,\"name\":\"n\",\"pm_id\":1,\"monit\":{\"cpu\":1e300,\"memory\":%1},"
                   "\"pm2_env\":{\"status\":\"online\",\"pm_uptime\":%2,\"restart_time\":%3}}]")
            .arg(QLatin1String(memory), QLatin1String(uptime), QLatin1String(restarts));
    };
    QString notices;
    // Each line holds two opening brackets that start no list, 200 in all, before the one that
    // does. A reader that takes the first bracket for the JSON finds nothing here.
    for (int i = 0; i < 100; ++i)
        notices += QStringLiteral("[PM2][WARN] Current process list is not synchronized with saved list\n");
    struct Case
    {
        const char* what;
        QString jlist;
        QString ps;
        int cards;
    };
    // The sixth column is the resident size in kilobytes. 9007199254740993 still fits a 64-bit
    // integer, but times 1024 it is 2^63 + 1024, past the largest signed value. The next line has
    // a negative size, and the last a number too long for 64 bits from the start.
    const QString psHuge = QStringLiteral("u 11 0.5 0 1 9007199254740993 ? S 1 0 node /srv/a.js\n"
                                          "u 12 0.5 0 1 -4 ? S 1 0 node /srv/b.js\n"
                                          "u 13 0.5 0 1 99999999999999999999999 ? S 1 0 node /srv/c.js\n");
    const std::vector<Case> cases{
        {"80,000 nested brackets",
         QString(80000, QLatin1Char('[')) + QString(80000, QLatin1Char(']')),
         {},
         0},
        {"1 MB of opening brackets", QString(1 << 20, QLatin1Char('[')), {}, 0},
        {"1 MB of opening brackets before the JSON",
         QString(1 << 20, QLatin1Char('[')) + QLatin1Char('\n') + QLatin1Char('[') + entry + QLatin1Char(']'),
         {},
         0},
        {"100 notice lines before the JSON", notices + QLatin1Char('[') + entry + QLatin1Char(']'), {}, 1},
        {"numbers past any integer",
         withNumbers("1e300", "18446744073709551615", "18446744073709551615"),
         {},
         1},
        {"negative numbers", withNumbers("-5e300", "-9223372036854775808", "-9223372036854775808"), {}, 1},
        {"ps sizes past any integer and negative", QStringLiteral("[]"), psHuge, 3},
    };
    connectTo("1");
    open();
    auto list = env.container.read(runningProcessesProvider(QStringLiteral("1")));
    double longestCpu = 0;
    double longestWall = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pm2Raw = c.jlist;
        psText = c.ps;
        // A meter for each case, made just before the refresh, so that writing the script and
        // checking the cards do not count.
        quorvanth::testing::UiStallMeter meter;
        runTask(list->refresh());
        settle();
        meter.tick();
        // The bound is on CPU time. Wall time is only reported, since a busy machine can stretch
        // it without the window's thread doing any work.
        EXPECT_LT(meter.longestCpuMs, kGuardMs);
        longestCpu = std::max(longestCpu, meter.longestCpuMs);
        longestWall = std::max(longestWall, meter.longestWallMs);
        ASSERT_TRUE(list->state().hasValue()) << list->state().errorText().toStdString();
        EXPECT_EQ(dashboard->cards().size(), c.cards);
        // A size that is negative or too large for its type must not come out as a negative memory
        // figure.
        for (ProcessCard* card : dashboard->cards())
            EXPECT_GE(card->process().memory, 0);
    }
    RecordProperty("longest_ui_block_cpu_ms", std::to_string(longestCpu));
    std::printf("longest UI-thread block over the hostile listings: %.1f ms CPU, %.1f ms wall\n", longestCpu,
                longestWall);
}

// The compact page leaves by Escape, Alt+Left and the mouse's back button;
// the wide page keeps its keys.
TEST_F(NodeJsDashboardTest, TheCompactPageGoesBackByKeys)
{
    using namespace quorvanth::testing;
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    window.resize(390, 844);
    int backs = 0;
    NodeJsDashboard::Options options;
    options.onBack = [&] { ++backs; };
    open(std::move(options));
    ASSERT_TRUE(dashboard->isCompact());
    // A widget gets the application's focus only while its window is the active one, so without
    // these two lines the check of focusWidget() below would fail.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The keys count with the focus inside the page.
    QWidget* inside = nullptr;
    // Takes the first visible widget that accepts focus. Which one it is does not matter, as long
    // as the keys arrive somewhere inside the page.
    for (QWidget* w : dashboard->findChildren<QWidget*>()) {
        if (w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
            inside = w;
            break;
        }
    }
    ASSERT_TRUE(inside);
    inside->setFocus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), inside);
    QTest::keyClick(inside, Qt::Key_Escape);
    pressAltLeft(inside);
    clickMouseBack(card(0));
    // One for each way. Together with the same number after the widening it shows that none of the
    // three is lost and none counted twice.
    EXPECT_EQ(backs, 3);

    window.resize(1280, 800);
    settle();
    ASSERT_FALSE(dashboard->isCompact());
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_Escape);
    pressAltLeft(inside);
    clickMouseBack(card(0));
    EXPECT_EQ(backs, 3) << "the wide page has its back button only";
}

// In a short compact window a finger scrolls the page down and back.
TEST_F(NodeJsDashboardTest, AFingerScrollsTheCompactPage)
{
    using namespace quorvanth::testing;
    connectTo("1");
    pm2List = pm2Entry(41, "api", "online");
    window.resize(390, 360);
    open();
    ASSERT_TRUE(dashboard->isCompact());
    auto* scroll = dashboard->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Without a range to scroll the page could not move in either direction, and the test would
    // say nothing about the gesture.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the content is taller than a short window";
    // The page starts at the top, so the finger goes up first, which moves the view down. The
    // second gesture then has a way back to travel.
    for (const Finger finger : {Finger::up, Finger::down}) {
        const QPoint moved = fingerScroll(scroll, finger);
        // The product is positive only if the page moved in the direction that against() gives for
        // this finger. No movement gives 0 and the wrong direction a negative number, so both
        // fail.
        EXPECT_GT(QPoint::dotProduct(moved, against(finger)), 0) << "moved by " << moved.y();
    }
}
