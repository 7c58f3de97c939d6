// The console end to end: ConsoleSession over the real engine and the local
// sshd of tests/servers, checked against the server's own process list.

#include "e2e/real_engine_support.h"
#include "features/console/services/console_session.h"
#include "shared/models/trust_challenge.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::waitUntil;

namespace {

// The server is this machine: its ps is the server's.
QString serverProcesses(const QString& user)
{
    QProcess ps;
    // The trailing "=" after each column name drops ps's header row, and args gives the full
    // command line, so a caller can search for a command together with its arguments.
    ps.start(QStringLiteral("ps"),
             {QStringLiteral("-u"), user, QStringLiteral("-o"), QStringLiteral("pid=,args=")});
    ps.waitForFinished(10000);
    return QString::fromUtf8(ps.readAllStandardOutput());
}

} // namespace

// One session carries the whole test, so order matters: each step relies on the directory and
// output left by the one before it.
TEST(ConsoleE2e, DirectoriesExitCodesAndAnInterruptThatEndsTheRemoteCommand)
{
    const auto env = readRunningServersEnv();
    const QString user = env.at(QStringLiteral("USER_PASSWORD"));
    const QString home = env.at(QStringLiteral("HOME_PASSWORD"));
    ConsoleParams p;
    p.server.host = QStringLiteral("127.0.0.1");
    p.server.protocol = QStringLiteral("sftp");
    p.server.port = env.at(QStringLiteral("SSH_PORT")).toInt();
    p.server.username = user;
    p.server.password = env.at(QStringLiteral("PASSWORD"));
    p.server.serverId = QStringLiteral("e2e");
    p.initialDirectory = home;
    const auto engine = realEngineApi();
    // Declared before the console because the prompt callback holds it by reference and must not
    // outlive it.
    int prompts = 0;
    // Accepts the host the way the trust prompt does: hands it to the engine.
    TrustPrompt accept = [engine, &prompts](TrustChallenge c) -> QCoro::Task<bool> {
        ++prompts;
        co_await engine->trustHost(c.host, c.port, QStringLiteral("ssh"), c.fingerprint);
        co_return true;
    };
    ConsoleSession console(p, engine, accept);

    // The apostrophe and spaces test quoting on the way to the server, and the random number keeps
    // a rerun from meeting an existing folder.
    const QString dir =
        QStringLiteral("it's a dir ") + QString::number(QRandomGenerator::global()->generate());
    // The relative name resolves against the initial directory, which is why the cd below must end
    // in home/dir.
    runTask(console.executeCommand(QStringLiteral("mkdir -- \"") + dir + QStringLiteral("\"")));
    runTask(console.executeCommand(QStringLiteral("cd \"") + dir + QStringLiteral("\"")));
    EXPECT_EQ(console.currentDirectory(), home + QLatin1Char('/') + dir);
    // Zero is accepted as well as one; a second prompt would mean the accepted key was not
    // remembered between commands.
    EXPECT_LE(prompts, 1);

    // Index of the first line the next command will add, starting with its "$ " echo.
    qsizetype mark = console.output().size();
    runTask(console.executeCommand(QStringLiteral("pwd; printf 'no line end'")));
    // Comparing the exact list also shows that unterminated text still becomes a line and that
    // success adds no exit code line.
    EXPECT_EQ(console.output().mid(mark),
              (QList<ConsoleLine>{{QStringLiteral("$ pwd; printf 'no line end'"), ConsoleLineType::command},
                                  {home + QLatin1Char('/') + dir, ConsoleLineType::stdoutText},
                                  {QStringLiteral("no line end"), ConsoleLineType::stdoutText}}));

    mark = console.output().size();
    runTask(console.executeCommand(QStringLiteral("ls /nonexistent-dir")));
    // Guards the index below: the echo is at mark, the stderr text at mark + 1 and the exit code
    // last.
    ASSERT_GE(console.output().size(), mark + 3);
    EXPECT_EQ(console.output().at(mark + 1).type, ConsoleLineType::stderrText);
    EXPECT_EQ(console.output().last(), (ConsoleLine{QStringLiteral("Exit code: 2"), ConsoleLineType::error}));
    EXPECT_EQ(console.currentDirectory(), home + QLatin1Char('/') + dir);

    // A duration no other test uses, to find this very process.
    const QString sleep =
        QStringLiteral("sleep 100.") + QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    // Not passed to runTask yet, since that would wait for the sleep to end before the interrupt
    // could be sent.
    auto running = console.executeCommand(sleep);
    // The process must be seen first, or its absence after the interrupt would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return serverProcesses(user).contains(sleep); }, 20000));
    console.interrupt(QStringLiteral("stopped"));
    // Checked before any waiting, so interrupt itself must clear the state; the remote process may
    // take longer and is polled for.
    EXPECT_FALSE(console.isExecuting());
    EXPECT_TRUE(waitUntil([&] { return !serverProcesses(user).contains(sleep); }, 20000))
        << "still running on the server: " << serverProcesses(user).toStdString();
    // Finishing the interrupted task first shows that it adds no line after "stopped".
    runTask(std::move(running));
    EXPECT_EQ(console.output().last(), (ConsoleLine{QStringLiteral("stopped"), ConsoleLineType::info}));

    // The console goes on after the interrupt.
    runTask(console.executeCommand(QStringLiteral("echo after")));
    EXPECT_EQ(console.output().last(), (ConsoleLine{QStringLiteral("after"), ConsoleLineType::stdoutText}));
}
