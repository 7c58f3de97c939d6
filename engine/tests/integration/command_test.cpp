// Cancellable SSH commands against the real OpenSSH server of tests/servers:
// a stopped command must end on the server, and commands share a session.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "support/integration.hpp"

using namespace pelarim::test;
namespace wire = pelarim::wire;

namespace {

class Commands : public EngineTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
        ASSERT_NO_FATAL_FAILURE(trustSshd());
        server = env.sftpPassword();
        dir = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
    }

    int64_t startCancellable(const std::string& command, const std::string& id)
    {
        const int64_t p = engine.newPort();
        qvlink_quorvanth_core_wire__api__execute_ssh_command_cancellable(
            p, text(server.host), server.port, text(server.user), text(server.password), text(command),
            nullptr, nullptr, text(id));
        return p;
    }

    bool cancel(const std::string& id)
    {
        qvlink_sync_reply* raw = qvlink_quorvanth_core_wire__api__cancel_ssh_command(text(id));
        const Reply reply = decode(raw->ptr, static_cast<size_t>(raw->len));
        qvlink_quorvanth_core_release_sync_reply(raw);
        EXPECT_TRUE(reply.ok()) << reply.describe();
        return reply.value.asBool();
    }

    Server server;
    std::string dir;
};

// Waits on a state of the world with an upper bound, never on a guessed time.
template <class Condition>
bool eventually(Condition&& condition, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The processes of a session as the server's own ps lists them.
std::string processesOfSession(const std::string& sid)
{
    return run("ps -eo sid=,pid=,args= | awk '$1 == " + sid + "' || true");
}

} // namespace

TEST_F(Commands, AStoppedCommandEndsOnTheServer)
{
    // The shell writes its pid (the session id sshd gave it) and then waits in a
    // child that never writes, which closing a channel alone would not stop.
    for (const std::string waiter : {"sleep 100", "tail -f /dev/null", "sleep 100 & sleep 101; wait"}) {
        SCOPED_TRACE(waiter);
        const std::string pidFile = dir + "/pid-" + randomName("c");
        const std::string id = randomName("cmd");
        const int64_t port = startCancellable("echo $$ > " + shq(pidFile) + "; " + waiter, id);
        ASSERT_TRUE(eventually([&] { return exists(pidFile) && !readFile(pidFile).empty(); }));
        std::string sid = readFile(pidFile);
        sid.erase(sid.find_last_not_of("\n") + 1);
        ASSERT_TRUE(eventually([&] {
            return processesOfSession(sid).find("sleep 10") != std::string::npos ||
                   processesOfSession(sid).find("tail -f") != std::string::npos;
        })) << processesOfSession(sid);

        EXPECT_TRUE(cancel(id));
        const Reply reply = engine.wait(port);
        EXPECT_EQ(reply.code(), "CANCELLED") << reply.describe();
        EXPECT_TRUE(eventually([&] { return processesOfSession(sid).empty(); }))
            << "still running on the server:\n"
            << processesOfSession(sid);
        EXPECT_FALSE(cancel(id)) << "the id stays registered after its call ended";
    }
}

TEST_F(Commands, CommandsShareOneSessionAndSurviveAStop)
{
    // Every command of one SSH connection is a child of that connection's sshd
    // process: the same parent means no new login, whatever other tests log in
    // as the same user meanwhile.
    auto parentOf = [&](const Reply& reply) { return wire::expectRecord(reply.value, 3)[1].asText(); };
    const Reply first = engine.wait(startCancellable("printf $PPID", randomName("cmd")));
    ASSERT_TRUE(first.ok()) << first.describe();
    for (int i = 0; i < 10; ++i) {
        const int64_t port = startCancellable(
            "printf " + std::to_string(i) + "; exit " + std::to_string(i % 3), randomName("cmd"));
        const Reply reply = engine.wait(port);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_EQ(wire::expectRecord(reply.value, 3)[0].asInt(), i % 3);
        EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), std::to_string(i));
    }
    // A stopped command leaves its session usable for the next one.
    const std::string id = randomName("cmd");
    const int64_t port = startCancellable("sleep 100", id);
    ASSERT_TRUE(eventually([&] { return cancel(id); }));
    EXPECT_EQ(engine.wait(port).code(), "CANCELLED");
    const Reply after = engine.wait(startCancellable("printf after", randomName("cmd")));
    ASSERT_TRUE(after.ok()) << after.describe();
    EXPECT_EQ(wire::expectRecord(after.value, 3)[1].asText(), "after");
    const Reply last = engine.wait(startCancellable("printf $PPID", randomName("cmd")));
    ASSERT_TRUE(last.ok()) << last.describe();
    EXPECT_EQ(parentOf(last), parentOf(first)) << "a command paid for a new login";
    EXPECT_FALSE(cancel("no-such-command"));
}

// A stopped command's channel is closed by the server a moment later; what
// the server says about it then (its exit signal) must not reach the next
// command on the same session, whose own exit status stays its own.
TEST_F(Commands, TheNextCommandAfterAStopKeepsItsOwnExitStatus)
{
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::string pidFile = dir + "/pid-" + randomName("n");
        const std::string id = randomName("cmd");
        const int64_t port = startCancellable("echo $$ > " + shq(pidFile) + "; sleep 100", id);
        ASSERT_TRUE(eventually([&] { return exists(pidFile) && !readFile(pidFile).empty(); }));
        EXPECT_TRUE(cancel(id));
        EXPECT_EQ(engine.wait(port).code(), "CANCELLED");
        const Reply after = engine.wait(startCancellable("printf after", randomName("cmd")));
        ASSERT_TRUE(after.ok()) << after.describe();
        EXPECT_EQ(wire::expectRecord(after.value, 3)[0].asInt(), 0)
            << "the stopped command's signal reached this one";
        EXPECT_EQ(wire::expectRecord(after.value, 3)[1].asText(), "after");
    }
}

namespace {

// Texts that end a quoted word early in one shell or another: fish reads
// \' inside single quotes as a quote, tcsh refuses a line break inside
// them, and every shell runs $(…) and backticks outside them. Each would
// create "canary" in the command's folder if it broke out.
std::vector<std::string> hostileTexts()
{
    return {
        "it's",
        "x\\'; touch canary; echo \\'",
        "\\'",
        "$(touch canary)",
        "`touch canary`",
        "\"; touch canary; \"",
        "line one\nline two; touch canary",
        "-rf canary",
        "a!b ~ * {a,b} %self $HOME",
        "tail\\",
        std::string(4096 - 21, 'k') + "'$(touch canary)'\\'",
    };
}

// The login shells of the test servers' users, as servers.env names them.
const char* const kShellUsers[] = {"USER_SHELL_BASH", "USER_SHELL_FISH", "USER_SHELL_ZSH", "USER_SHELL_TCSH"};

} // namespace

// A command means the same whatever login shell the server runs it with: a
// quoted text comes out as it went in, and an archive named after it
// extracts, for every hostile text on every shell.
TEST_F(Commands, EveryLoginShellRunsTheCommandAsWritten)
{
    for (const char* var : kShellUsers) {
        SCOPED_TRACE(var);
        Server s = server;
        s.user = env[var];
        const std::string home = env[std::string("HOME_") + (var + 5)];
        const std::string work = uniqueDirectory(home, s.user);
        for (const std::string& text : hostileTexts()) {
            SCOPED_TRACE(text.substr(0, 60));
            const Reply echoed = engine.execute(s, "cd " + shq(work) + " && printf %s " + shq(text));
            ASSERT_TRUE(echoed.ok()) << echoed.describe();
            EXPECT_EQ(wire::expectRecord(echoed.value, 3)[0].asInt(), 0)
                << wire::expectRecord(echoed.value, 3)[2].asText();
            EXPECT_EQ(wire::expectRecord(echoed.value, 3)[1].asText(), text);
            if (text.size() > 200)
                continue; // past what a file name may hold

            // An archive and a destination named after the text.
            const std::string name = text.find('/') == std::string::npos ? text : "x";
            const std::string tree = work + "/tree";
            ::mkdir(tree.c_str(), 0755);
            writeRandomFile(tree + "/inside.bin", 1000, 3);
            const std::string archive = work + "/" + name + ".tar.gz";
            const std::string dest = work + "/" + name + " out";
            run("tar -czf " + shq(archive) + " -C " + shq(tree) + " inside.bin && mkdir -p " + shq(dest));
            chownTo(work, s.user);
            run("chown -R " + shq(s.user) + ": " + shq(work));
            const Reply extracted = engine.extract(s, archive, dest);
            ASSERT_TRUE(extracted.ok()) << extracted.describe();
            EXPECT_TRUE(wire::expectRecord(extracted.value, 3)[0].asBool())
                << wire::expectRecord(extracted.value, 3)[1].asText();
            EXPECT_TRUE(readFile(dest + "/inside.bin") == readFile(tree + "/inside.bin"));
            run("rm -rf " + shq(tree) + " " + shq(dest) + " " + shq(archive));
        }
        EXPECT_FALSE(exists(work + "/canary")) << "a text ran as a command";
        EXPECT_FALSE(exists(home + "/canary")) << "a text ran as a command";
    }
}
