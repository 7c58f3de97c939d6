/*
 * Runs a console session against a fake engine and checks the lines it writes, the directory it
 * tracks and the calls it sends. A command goes out as one cancellable call with its own id, and
 * the answer becomes typed output lines; an interrupt, a newer command or the end of the session
 * sends a cancel for a call still running. With manual completion on, the fake holds its answers
 * back, so tests can let them arrive late or out of order. Within a test, output, directory and
 * history build up from step to step.
 */
#include "features/console/services/console_session.h"

#include "bridge_generated/api_error.h"
#include "fake_engine_api.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;
using quorvanth::testing::runTask;

namespace {

// The port and the directory come back in the assertions: 2222 among the call's arguments and /srv
// in the cd that precedes the first command.
ConsoleParams params(QString directory = QStringLiteral("/srv"))
{
    ConsoleParams p;
    p.server.host = QStringLiteral("h");
    p.server.port = 2222;
    p.server.username = QStringLiteral("ada");
    p.server.password = QStringLiteral("pw");
    p.server.serverId = QStringLiteral("s1");
    p.serverName = QStringLiteral("Box");
    p.initialDirectory = std::move(directory);
    return p;
}

// The marker the console put into a directory change, read back from the
// line it sent, as the shell would print it.
QString markerOf(const QString& line)
{
    // Four backslashes in the source are two in the pattern and match one in the line. The $ ties
    // the match to the end of the line; without a match the captured text is empty.
    static const QRegularExpression marker(QStringLiteral("printf '\\\\n%s\\\\n' '([^']+)' && pwd$"));
    return marker.match(line).captured(1);
}

class ConsoleSessionTest : public ::testing::Test
{
protected:
    // A test saves the output size before a step and passes it here to see just what that step
    // added.
    QList<ConsoleLine> linesAfter(qsizetype from) const { return session->output().mid(from); }
    QList<FakeEngineApi::Call> commands() const
    {
        return engine->callsOf(QStringLiteral("executeSshCommandCancellable"));
    }
    // Gives an answer that arrives late several rounds of the event loop to do its work.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared before the session that is built from it, as members are initialised in this order
    // and destroyed in reverse.
    std::shared_ptr<FakeEngineApi> engine = std::make_shared<FakeEngineApi>();
    std::unique_ptr<ConsoleSession> session = std::make_unique<ConsoleSession>(params(), engine, nullptr);
};

using L = ConsoleLineType;

} // namespace

TEST_F(ConsoleSessionTest, ARunWritesItsOutputByKindAndTracksTheDirectory)
{
    // The answer is computed from the sent line because a directory change must echo the marker
    // found there. The command after the change starts with "cd -- '/new'", which does not contain
    // "cd /new", so it does not take the first branch.
    engine->answerWith(QStringLiteral("executeSshCommandCancellable"), [](const FakeEngineApi::Call& call) {
        const QString line = call.args.value(QStringLiteral("command")).toString();
        if (line.contains(QStringLiteral("cd /new")))
            return FakeEngineApi::Answer{
                SshCommandResult{
                    0, QStringLiteral("no newline\n") + markerOf(line) + QStringLiteral("\n/new\n"), {}},
                nullptr};
        // No marker in this answer: the shell skips the printf after && when cd fails.
        if (line.contains(QStringLiteral("cd /missing")))
            return FakeEngineApi::Answer{
                SshCommandResult{1, {}, QStringLiteral("sh: cd: /missing: No such file\n")}, nullptr};
        return FakeEngineApi::Answer{
            SshCommandResult{2, QStringLiteral("\n\nabc\n  \n"), QStringLiteral("warn\n")}, nullptr};
    });
    // The outer blanks are cut both from the echoed line and from the command that is sent.
    session->setInput(QStringLiteral("  ls  "));
    runTask(session->submit());
    EXPECT_EQ(session->input(), QString());
    EXPECT_EQ(commands().at(0).args.value(QStringLiteral("command")).toString(),
              QStringLiteral("cd -- '/srv' && ls"));
    EXPECT_EQ(commands().at(0).args.value(QStringLiteral("port")).toInt(), 2222);
    // Empty lines at the start are kept and the blank end is dropped, so "\n\nabc\n  \n" gives "",
    // "" and "abc". Standard error comes after standard output, and a status other than 0 adds a
    // line of its own.
    EXPECT_EQ(session->output(), (QList<ConsoleLine>{{QStringLiteral("$ ls"), L::command},
                                                     {QString(), L::stdoutText},
                                                     {QString(), L::stdoutText},
                                                     {QStringLiteral("abc"), L::stdoutText},
                                                     {QStringLiteral("warn"), L::stderrText},
                                                     {QStringLiteral("Exit code: 2"), L::error}}));

    qsizetype mark = session->output().size();
    runTask(session->executeCommand(QStringLiteral("cd /new")));
    EXPECT_EQ(session->currentDirectory(), QStringLiteral("/new"));
    // Neither the marker nor the path reaches the output, and status 0 adds no exit line.
    EXPECT_EQ(linesAfter(mark), (QList<ConsoleLine>{{QStringLiteral("$ cd /new"), L::command},
                                                    {QStringLiteral("no newline"), L::stdoutText}}));

    mark = session->output().size();
    runTask(session->executeCommand(QStringLiteral("cd /missing")));
    // A failed change leaves the directory of the last successful one in place.
    EXPECT_EQ(session->currentDirectory(), QStringLiteral("/new"));
    EXPECT_EQ(linesAfter(mark),
              (QList<ConsoleLine>{{QStringLiteral("$ cd /missing"), L::command},
                                  {QStringLiteral("sh: cd: /missing: No such file"), L::stderrText},
                                  {QStringLiteral("Exit code: 1"), L::error}}));
    EXPECT_FALSE(session->isExecuting());

    // Blanks only send nothing.
    session->setInput(QStringLiteral("   "));
    runTask(session->submit());
    // The same three commands as before the blank input.
    EXPECT_EQ(commands().size(), 3);
}

TEST_F(ConsoleSessionTest, AFailedCallIsOneErrorLine)
{
    engine->failOnce(
        QStringLiteral("executeSshCommandCancellable"),
        bridge::ApiError(QStringLiteral("CONNECTION_FAILED"), QStringLiteral("Connection refused")));
    runTask(session->executeCommand(QStringLiteral("uptime")));
    // The engine's exception becomes an output line with its message and code, and the session is
    // ready for the next command.
    EXPECT_EQ(session->output().last(),
              (ConsoleLine{QStringLiteral("Error: Connection refused (CONNECTION_FAILED)"), L::error}));
    EXPECT_FALSE(session->isExecuting());
}

TEST_F(ConsoleSessionTest, AnInterruptStopsTheCommandAndDropsItsLateAnswer)
{
    engine->setManualCompletion(true);
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("late"), {}});
    // The call stays unanswered, so the task is suspended in it and isExecuting is already true
    // when executeCommand returns.
    auto run = session->executeCommand(QStringLiteral("sleep 100"));
    ASSERT_TRUE(session->isExecuting());
    const QString id = commands().at(0).args.value(QStringLiteral("commandId")).toString();

    session->interrupt(QStringLiteral("stopped"));
    // The flag drops at once, without waiting for the engine to end the call.
    EXPECT_FALSE(session->isExecuting());
    const auto cancels = engine->callsOf(QStringLiteral("cancelSshCommand"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels.at(0).args.value(QStringLiteral("commandId")).toString(), id);
    // Measured after the two lines of the interrupt, so any later growth must come from the late
    // answer.
    const qsizetype mark = session->output().size();
    EXPECT_EQ(session->output().mid(mark - 2),
              (QList<ConsoleLine>{{QStringLiteral("^C"), L::command}, {QStringLiteral("stopped"), L::info}}));

    engine->completeAll();
    // Runs the interrupted task to its end, so its code after the engine call has been executed
    // before the size is compared.
    runTask(std::move(run));
    EXPECT_EQ(session->output().size(), mark) << "the late answer was written";
    EXPECT_FALSE(session->isExecuting());
}

TEST_F(ConsoleSessionTest, ANewerRunStopsAndOutlivesThePendingOne)
{
    engine->setManualCompletion(true);
    engine->answerOnce(QStringLiteral("executeSshCommandCancellable"),
                       SshCommandResult{0, QStringLiteral("first"), {}});
    engine->answerOnce(QStringLiteral("executeSshCommandCancellable"),
                       SshCommandResult{0, QStringLiteral("second"), {}});
    auto first = session->executeCommand(QStringLiteral("make"));
    // Starting this run cancels the first one. The cancel names its call by id, so the two ids
    // have to differ.
    auto second = session->executeCommand(QStringLiteral("ls"));
    const auto cancels = engine->callsOf(QStringLiteral("cancelSshCommand"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_EQ(cancels.at(0).args.value(QStringLiteral("commandId")),
              commands().at(0).args.value(QStringLiteral("commandId")));
    EXPECT_NE(commands().at(0).args.value(QStringLiteral("commandId")),
              commands().at(1).args.value(QStringLiteral("commandId")));

    // The newer answer first, then the stale one arrives late.
    engine->complete(1);
    runTask(std::move(second));
    // The newer run clears the flag although the older call is still unanswered.
    EXPECT_FALSE(session->isExecuting());
    engine->completeAll();
    runTask(std::move(first));
    // Both commands are echoed, but the replaced one leaves no output and no "^C".
    EXPECT_EQ(session->output(), (QList<ConsoleLine>{{QStringLiteral("$ make"), L::command},
                                                     {QStringLiteral("$ ls"), L::command},
                                                     {QStringLiteral("second"), L::stdoutText}}));
}

TEST_F(ConsoleSessionTest, AConsoleDestroyedWithACallInFlightStopsItAndIgnoresTheAnswer)
{
    engine->setManualCompletion(true);
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{3, QStringLiteral("late"), {}});
    auto run = session->executeCommand(QStringLiteral("tail -f log"));
    // Only the session goes away. The test still holds the task and the engine, so the coroutine
    // resumes later and must not touch the destroyed session.
    session.reset();
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 1);
    engine->completeAll();
    runTask(std::move(run));
    settle();
}

TEST_F(ConsoleSessionTest, InterruptWhileIdleEchoesTheTypedInput)
{
    session->setInput(QStringLiteral("rm -rf x "));
    // The first interrupt writes the typed text, its final blank kept, with "^C" and empties the
    // input, so the second writes "^C" alone. "stopped" is left out as nothing was running.
    session->interrupt(QStringLiteral("stopped"));
    session->interrupt(QStringLiteral("stopped"));
    EXPECT_EQ(session->output(), (QList<ConsoleLine>{{QStringLiteral("$ rm -rf x ^C"), L::command},
                                                     {QStringLiteral("^C"), L::command}}));
    EXPECT_EQ(session->input(), QString());
    EXPECT_TRUE(commands().isEmpty());
    EXPECT_TRUE(engine->callsOf(QStringLiteral("cancelSshCommand")).isEmpty());
}

TEST_F(ConsoleSessionTest, HistoryTable)
{
    // Repeats in a row are kept once.
    for (const char* c : {"a", "b", "b", "c"})
        runTask(session->executeCommand(QString::fromLatin1(c)));
    ASSERT_EQ(session->history(), (QStringList{"a", "b", "c"}));
    struct Step
    {
        char key; // u = previous, d = next
        QString input;
        // Index into the history, here 2 for the newest entry "c"; -1 means no browsing, with an
        // empty input.
        int position;
    };
    // Both ends are pushed against: next at -1 stays at -1, and previous at 0 stays on "a".
    const std::vector<Step> steps{{'d', QString(), -1}, {'u', "c", 2},        {'u', "b", 1}, {'d', "c", 2},
                                  {'d', QString(), -1}, {'d', QString(), -1}, {'u', "c", 2}, {'u', "b", 1},
                                  {'u', "a", 0},        {'u', "a", 0}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        if (s.key == 'u')
            session->historyPrevious();
        else
            session->historyNext();
        EXPECT_EQ(session->input(), s.input);
        EXPECT_EQ(session->historyPosition(), s.position);
    }
    // Running a command ends the browsing.
    runTask(session->executeCommand(QStringLiteral("a")));
    EXPECT_EQ(session->historyPosition(), -1);
    // "a" is kept a second time because the entry just before it is "c"; only neighbours are
    // compared.
    EXPECT_EQ(session->history(), (QStringList{"a", "b", "c", "a"}));
}

TEST_F(ConsoleSessionTest, TheBannerIsWrittenOnceAndCopyJoinsEveryLine)
{
    session->writeBanner(QStringLiteral("--- SSH Console ---"), QStringLiteral("help"));
    session->writeBanner(QStringLiteral("again"), QStringLiteral("again"));
    // Every line is followed by a break, the last one too, and the second banner has added
    // nothing.
    EXPECT_EQ(session->outputText(), QStringLiteral("--- SSH Console ---\nhelp\n"));
    session->clearOutput();
    EXPECT_TRUE(session->output().isEmpty());
}
