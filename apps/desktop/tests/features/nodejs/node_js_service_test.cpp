/*
 * Checks NodeJsService against a fake engine: which command lines it sends, in what order, and how
 * it turns exit statuses, printed text and thrown errors into results. Simple tests let the engine
 * answer at once and use runTask to bring a call to its end. The two queue tests hold the answers
 * back and complete them by hand, delivering posted events in between so that waiting commands can
 * go out. The recorded calls add up until clearCalls, so a test that counts them for a second
 * round clears them first.
 */
#include "features/nodejs/services/node_js_service.h"

#include "bridge_generated/api_error.h"
#include "core/utils/clock.h"
#include "fake_engine_api.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;
using quorvanth::testing::runTask;

namespace {

class NodeJsServiceTest : public ::testing::Test
{
protected:
    // Answers each command line from a table; unknown lines print nothing.
    void answer(std::map<QString, FakeEngineApi::Answer> byCommand)
    {
        // The table is captured by copy, since the handler is called long after this method has
        // returned.
        engine->answerWith(QStringLiteral("executeSshCommandCancellable"),
                           [byCommand](const FakeEngineApi::Call& call) {
                               const QString line = call.args.value(QStringLiteral("command")).toString();
                               // The map is walked in key order and the first prefix that fits
                               // wins. A short key sorts before a longer one that begins with it,
                               // so "pm2" would hide "pm2 jlist".
                               for (const auto& [prefix, answer] : byCommand) {
                                   if (line.startsWith(prefix))
                                       return answer;
                               }
                               return FakeEngineApi::Answer{SshCommandResult{0, {}, {}}, nullptr};
                           });
    }
    // A non-zero code is still an answer from the server. The null exception pointer marks that
    // the command ran; a command that could not run carries an ApiError there instead.
    static FakeEngineApi::Answer out(int code, const char* stdoutText, const char* stderrText = "")
    {
        return {SshCommandResult{code, QString::fromUtf8(stdoutText), QString::fromUtf8(stderrText)},
                nullptr};
    }
    // The command lines since the last clearCalls; empty when the service refused before it sent
    // anything.
    QStringList sent() const
    {
        QStringList lines;
        for (const auto& call : engine->callsOf(QStringLiteral("executeSshCommandCancellable")))
            lines << call.args.value(QStringLiteral("command")).toString();
        return lines;
    }

    std::shared_ptr<FakeEngineApi> engine = std::make_shared<FakeEngineApi>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    // Members are initialised in the order they are declared, so engine and clock have to stand
    // above the service that is built from them.
    NodeJsService service{engine, clock};
    // Filled by position, so the order has to match the struct. The queue tests copy it and change
    // one field to get another server or session.
    bridge::ConnectionArgs server{
        QStringLiteral("h"), 22,          QStringLiteral("sftp"), QStringLiteral("u"), QStringLiteral("pw"),
        std::nullopt,        std::nullopt};
};

} // namespace

TEST_F(NodeJsServiceTest, DetectionReadsTheFourProbesAndFailsWhenOneCannotRun)
{
    // The outputs differ on purpose: a line end of "\r\n" has to be cut off, and npm's bare
    // newline has to become no version at all, not an empty text.
    answer({{"node --version", out(0, "v20.11.0\r\n")},
            {"npm --version", out(0, "\n")},
            {"pm2 --version", out(0, "5.3.1\n")},
            {"which node", out(0, "/usr/bin/node\n")}});
    NodeCapabilities caps = runTask(service.detectCapabilities(server));
    EXPECT_EQ(caps.nodeVersion, QStringLiteral("v20.11.0"));
    EXPECT_EQ(caps.npmVersion, std::nullopt);
    EXPECT_TRUE(caps.pm2Available);
    EXPECT_EQ(caps.nodePath, QStringLiteral("/usr/bin/node"));
    EXPECT_TRUE(caps.detectionSuccessful);

    // The third probe cannot run: the others are still awaited, the result
    // is unsuccessful with that failure's text and nothing else.
    engine->clearCalls();
    engine->answerWith(QStringLiteral("executeSshCommandCancellable"), [](const FakeEngineApi::Call& call) {
        if (call.args.value(QStringLiteral("command")).toString().startsWith(QStringLiteral("pm2")))
            return FakeEngineApi::Answer{{},
                                         std::make_exception_ptr(bridge::ApiError(
                                             QStringLiteral("CONNECTION_FAILED"), QStringLiteral("reset")))};
        return FakeEngineApi::Answer{SshCommandResult{0, QStringLiteral("v1\n"), {}}, nullptr};
    });
    caps = runTask(service.detectCapabilities(server));
    // Four calls although the third failed: "which node" is not skipped.
    EXPECT_EQ(engine->callsOf(QStringLiteral("executeSshCommandCancellable")).size(), 4);
    // Comparing the whole struct shows that the versions the other probes did read are not kept
    // beside the error.
    NodeCapabilities expected;
    expected.errorMessage = QStringLiteral("reset (CONNECTION_FAILED)");
    EXPECT_EQ(caps, expected) << caps.toString().toStdString();
}

TEST_F(NodeJsServiceTest, ListingPutsPm2FirstAndDropsItsProcessesFromPs)
{
    // PM2 gives pids 10 and 0, ps gives 10 and 11. Pid 10 is known from PM2 already, so the result
    // is api, off and 11; the entry with pid 0 stays in the list. The notice line shows that text
    // before the JSON does no harm.
    answer(
        {{"pm2 jlist",
          out(0, "[PM2] notice\n[{\"pid\":10,\"name\":\"api\"},{\"pid\":0,\"name\":\"off\"}]\n")},
         {"ps aux", out(0, "u 10 0 0 1 1 ? S 1 0 node /srv/api.js\nu 11 0 0 1 1 ? S 1 0 node /srv/w.js\n")}});
    const auto list = runTask(service.listProcesses(server));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).pm2Name, QStringLiteral("api"));
    EXPECT_EQ(list.at(1).pm2Name, QStringLiteral("off"));
    EXPECT_EQ(list.at(2).pid, 11);
    EXPECT_EQ(sent().size(), 2);
}

// Runs each action against one fixed answer and checks three things: whether it fails, what the
// failure says and whether a command left at all.
TEST_F(NodeJsServiceTest, ActionFailuresAreReportedAsFailures)
{
    struct Case
    {
        const char* what;
        std::function<QCoro::Task<void>(NodeJsService&, bridge::ConnectionArgs)> action;
        FakeEngineApi::Answer answer;
        const char* error; // a text the failure holds, or null for success
        // False for calls the service has to refuse by itself, before anything reaches the server.
        bool sends;
    };
    using S = NodeJsService;
    using A = bridge::ConnectionArgs;
    // The refused cases get an answer with status 0, so their error can only come from the
    // service's own check. The pid checks matter because kill with 0 signals the whole process
    // group of the caller, and with -1 every process it may signal. The error text is taken from
    // stderr or, as for the duplicate name, from stdout; when both are empty, the status is named.
    const std::vector<Case> cases{
        {"stop under PM2", [](S& s, A a) { return s.stopProcess(1, QStringLiteral("api"), a); }, out(0, "ok"),
         nullptr, true},
        {"pm2 missing", [](S& s, A a) { return s.stopProcess(1, QStringLiteral("api"), a); },
         out(127, "", "sh: 1: pm2: not found\n"), "pm2: not found", true},
        {"unknown PM2 name", [](S& s, A a) { return s.restartProcess(1, QStringLiteral("nope"), a); },
         out(1, "", "[PM2][ERROR] Process or Namespace nope not found\n"), "nope not found", true},
        {"EPERM", [](S& s, A a) { return s.stopProcess(1, std::nullopt, a); },
         out(1, "", "sh: 1: kill: Operation not permitted\n"), "Operation not permitted", true},
        {"kill 0 is refused", [](S& s, A a) { return s.stopProcess(0, std::nullopt, a); }, out(0, ""),
         "Refusing to stop process id 0", false},
        {"a negative pid is refused", [](S& s, A a) { return s.stopProcess(-1, std::nullopt, a); },
         out(0, ""), "Refusing", false},
        {"restart without PM2", [](S& s, A a) { return s.restartProcess(5, std::nullopt, a); }, out(0, ""),
         "Unsupported operation: Restart is not supported for non-PM2 processes.", false},
        {"duplicate name",
         [](S& s, A a) {
             return s.startProcess(QStringLiteral("/srv/a.js"), QStringLiteral("api"), {}, {}, a);
         },
         out(1, "[PM2][ERROR] Script already launched, add -f option to force re-execution\n"),
         "already launched", true},
        {"a script that dies at once",
         [](S& s, A a) -> QCoro::Task<void> {
             // startProcessNohup returns a process id, so this small coroutine drops it to fit the
             // action's Task<void>. The arguments are its parameters and so live in the
             // coroutine's own frame.
             co_await s.startProcessNohup(QStringLiteral("/srv/crash.js"), std::nullopt, std::nullopt, a);
         },
         out(1, "", "The process ended at once with status 1\n"), "ended at once", true},
        {"a missing tool leaves only an exit status",
         [](S& s, A a) { return s.startProcess(QStringLiteral("/srv/a.js"), std::nullopt, {}, {}, a); },
         out(2, ""), "The command on the server ended with status 2", true},
        {"a PM2 name read as an option, without an id",
         [](S& s, A a) { return s.restartProcess(1, QStringLiteral("-f"), a); }, out(0, ""),
         "PM2 would read the process name \"-f\" as an option", false},
        {"the same name with an id",
         [](S& s, A a) { return s.stopProcess(1, QStringLiteral("-f"), a, QStringLiteral("4")); }, out(0, ""),
         nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->clearCalls();
        engine->answerWith(QStringLiteral("executeSshCommandCancellable"),
                           [a = c.answer](const FakeEngineApi::Call&) { return a; });
        // Stays empty when nothing is thrown, which is how a row without an error text is checked
        // for success.
        QString failure;
        try {
            runTask(c.action(service, server));
        } catch (const std::exception& e) {
            // Caught as std::exception, the common base, so that one loop serves each kind of
            // failure in the table.
            failure = QString::fromUtf8(e.what());
        }
        if (c.error)
            EXPECT_TRUE(failure.contains(QString::fromUtf8(c.error))) << failure.toStdString();
        else
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        EXPECT_EQ(!sent().isEmpty(), c.sends);
    }
}

TEST_F(NodeJsServiceTest, StartsReturnTheProcessIdOrNone)
{
    // The keys are part of the check: a start in a directory has to begin with the quoted cd, one
    // without a directory directly with nohup. Any other line would get empty output and so no id.
    answer({{"cd -- '/srv/app' && { nohup npm start", out(0, "4321\n")},
            {"{ nohup node", out(0, "sh: oops\n")}});
    EXPECT_EQ(runTask(service.startProcessNohup(QStringLiteral("npm start"), QStringLiteral("/srv/app"), {},
                                                server)),
              4321);
    // The command ended with status 0 but printed no number: that is a start without a known id,
    // not a failure.
    EXPECT_EQ(runTask(service.startProcessNohup(QStringLiteral("app.js"), {}, {}, server)), std::nullopt);
    // Of the four lines the empty one and the one with only blanks are dropped; the time stamp of
    // the last is cut from its message.
    const auto logs =
        service.parseLogOutput(QStringLiteral("a\n\n  \n2024-03-01T10:15:30: b\n"), std::nullopt, 7);
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs.at(1).message, QStringLiteral("b"));
}

// The engine leases a connection to each running command, so two commands in
// flight to one server log in twice: each server gets one at a time, in the
// order they came, a failed one handing on as well; other servers do not wait.
TEST_F(NodeJsServiceTest, CommandsToOneServerRunOneAtATimeInTheOrderTheyCame)
{
    engine->setManualCompletion(true);
    engine->answerWith(QStringLiteral("executeSshCommandCancellable"), [](const FakeEngineApi::Call& call) {
        if (call.args.value(QStringLiteral("command")).toString().startsWith(QStringLiteral("npm")))
            return FakeEngineApi::Answer{{},
                                         std::make_exception_ptr(bridge::ApiError(
                                             QStringLiteral("CONNECTION_FAILED"), QStringLiteral("reset")))};
        return FakeEngineApi::Answer{SshCommandResult{0, {}, {}}, nullptr};
    });
    bridge::ConnectionArgs other = server;
    other.host = QStringLiteral("other");
    // QCoro tasks run at once up to their first wait, so the order of these four calls is the
    // order in which their commands queue up.
    auto detecting = service.detectCapabilities(server);
    auto listing = service.listProcesses(server);
    auto logs = service.getProcessLogs(7, std::nullopt, server);
    auto elsewhere = service.listProcesses(other);

    QStringList order;
    int mostInFlight = 0;
    // The bound keeps a stuck queue from looping for ever. Nine commands are expected, seven to
    // the first server and two to the other, so 20 steps are enough.
    for (int step = 0; step < 20; ++step) {
        // A command that waits for its turn goes on through a posted event; without this the
        // pending count would miss it.
        QCoreApplication::sendPostedEvents();
        mostInFlight = std::max(mostInFlight, static_cast<int>(engine->pendingCount()));
        if (engine->pendingCount() == 0)
            break;
        engine->complete(0);
    }
    for (const auto& call : engine->callsOf(QStringLiteral("executeSshCommandCancellable"))) {
        // The other server's commands mix in between and are left out. The first two words are
        // enough to tell the rest apart; the log command is a shell test, hence "if [".
        if (call.args.value(QStringLiteral("host")) == server.host)
            order << call.args.value(QStringLiteral("command")).toString().section(QLatin1Char(' '), 0, 1);
    }
    EXPECT_EQ(mostInFlight, 2) << "one command per server in flight";
    // Detection queues its four probes at once, ahead of the rest. The listing asks for ps aux
    // only after pm2 jlist is answered, and by then the log command is already waiting, so it goes
    // first.
    EXPECT_EQ(order, (QStringList{"node --version", "npm --version", "pm2 --version", "which node",
                                  "pm2 jlist", "if [", "ps aux"}));
    EXPECT_EQ(runTask(std::move(detecting)).errorMessage, QStringLiteral("reset (CONNECTION_FAILED)"));
    EXPECT_TRUE(runTask(std::move(listing)).isEmpty());
    EXPECT_TRUE(runTask(std::move(logs)).isEmpty());
    EXPECT_TRUE(runTask(std::move(elsewhere)).isEmpty());
}

// Commands wait for each other exactly when the engine would lease them the
// same pooled session: the host in another case is the same server, other
// credentials are another session.
TEST_F(NodeJsServiceTest, TheQueueFollowsTheEnginesSessionPool)
{
    engine->setManualCompletion(true);
    engine->answerWith(QStringLiteral("executeSshCommandCancellable"), [](const FakeEngineApi::Call&) {
        return FakeEngineApi::Answer{SshCommandResult{0, {}, {}}, nullptr};
    });
    struct Case
    {
        const char* what;
        std::function<void(bridge::ConnectionArgs&)> change;
        // 1 when the second command has to wait behind the first, 2 when it has a session of its
        // own.
        qsizetype inFlight;
    };
    // Each row changes one field only, so a wrong count points at the field that the queue's key
    // handles differently.
    const std::vector<Case> cases{
        {"the host in capitals", [](bridge::ConnectionArgs& a) { a.host = a.host.toUpper(); }, 1},
        {"another password", [](bridge::ConnectionArgs& a) { a.password += QStringLiteral("x"); }, 2},
        {"a key", [](bridge::ConnectionArgs& a) { a.keyPath = QStringLiteral("/k"); }, 2},
        {"another user", [](bridge::ConnectionArgs& a) { a.username += QStringLiteral("x"); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge::ConnectionArgs second = server;
        c.change(second);
        // A log fetch sends a single command, so the pending count equals the number of queues in
        // use.
        auto first = service.getProcessLogs(1, std::nullopt, server);
        auto other = service.getProcessLogs(2, std::nullopt, second);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(engine->pendingCount(), c.inFlight);
        // Where the second command waited, it goes out only after the first has ended, so one
        // round does not finish both. Nothing may stay pending, or the next row would count it.
        while (engine->pendingCount() > 0) {
            engine->completeAll();
            QCoreApplication::sendPostedEvents();
        }
        runTask(std::move(first));
        runTask(std::move(other));
    }
}
