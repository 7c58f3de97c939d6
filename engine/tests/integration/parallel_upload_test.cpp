// Large SFTP uploads written over several connections at once: the file
// arrives whole, and whatever ends the upload early, what it reports as
// transferred is exactly the acknowledged prefix at the destination.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "support/integration.hpp"

using namespace pelarim::test;

namespace {

class ParallelUpload : public EngineTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
        ASSERT_NO_FATAL_FAILURE(trustSshd());
        server = env.sftpPassword();
        dir = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
        local = uniqueDirectory(env["RUN_DIR"]);
        useChannels(4);
    }
    void TearDown() override
    {
        ::unsetenv("PELARIM_SFTP_UPLOAD_CHANNELS");
        proxy.reset();
        EngineTest::TearDown();
    }

    // sshd behind tests/servers/tcp_proxy.py with `options`, trusted as sshd
    // itself; the proxy ends with the test.
    Server behindProxy(const std::string& options)
    {
        proxy.emplace(engine, env, server, options);
        return proxy->server();
    }

    // Small files on loopback would never be spread by the rate measured.
    static void useChannels(int n) { ::setenv("PELARIM_SFTP_UPLOAD_CHANNELS", std::to_string(n).c_str(), 1); }

    static size_t logins(const std::string& log)
    {
        std::ifstream in(log);
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("Accepted password") != std::string::npos;
        return n;
    }

    Server server;
    std::string dir;
    std::string local;
    std::optional<SshdBehindProxy> proxy;
};

bool isPrefix(const std::string& part, const std::string& whole)
{
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

TEST_F(ParallelUpload, ALargeUploadOverSeveralConnectionsArrivesByteIdentical)
{
    Server oneSession = server;
    oneSession.port = env.port("SSH_ONESESSION_PORT");
    ASSERT_TRUE(
        engine.trustHost("127.0.0.1", oneSession.port, "ssh", sshFingerprint(env["HOST_KEY_PUB"])).ok());
    struct Case
    {
        const char* what;
        Server server;
        std::string log;
    };
    const Case cases[] = {
        {"sshd", server, env["SSHD_LOG"]},
        {"sshd with one session per connection", oneSession, env["RUN_DIR"] + "/sshd-onesession.log"},
    };
    const std::string source = local + "/big.bin";
    writeRandomFile(source, 96u << 20, 90);
    const std::string all = readFile(source);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string remote = dir + "/big" + std::to_string(++n) + ".bin";
        const size_t before = logins(c.log);
        const auto reply = engine.uploadTracked(c.server, source, remote, 0, "p" + std::to_string(n));
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_TRUE(readFile(remote) == all) << "the uploaded file differs from its source";
        EXPECT_FALSE(exists(remote + ".p" + std::to_string(n) + ".part"));
        // The first connection and at least one more logged in.
        EXPECT_GE(logins(c.log) - before, 2u);
    }
    // An untracked upload replacing a file takes the same road.
    const std::string remote = dir + "/big1.bin";
    writeRandomFile(source, 40u << 20, 91);
    const auto reply = engine.upload(server, source, remote);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(remote) == readFile(source));
}

TEST_F(ParallelUpload, ACancelLeavesExactlyTheReportedPrefixAndTheResumeCompletesIt)
{
    const std::string source = local + "/big.bin";
    writeRandomFile(source, 256u << 20, 92);
    const std::string all = readFile(source);
    const std::string remote = dir + "/big.bin";
    const std::string part = remote + ".c1.part";

    // Each of the four connections gets no answer once it sent 16 MiB (twice
    // what it keeps in flight) until the release file appears: the upload
    // cannot run out of ranges to hand out before the cancel, however slow
    // this machine, and the cancel is seen when the next range is taken.
    const std::string release = local + "/release";
    const Server holding = behindProxy("--hold-replies-after 16777216 --release-file " + release);
    ASSERT_NE(holding.port, 0) << "the proxy did not start";
    const int64_t port = engine.startUploadTracked(holding, source, remote, 0, "c1");
    waitForProgress(engine, "c1", port);
    // What a queue saves while the upload runs is a true prefix at the
    // destination, even while ranges beyond a gap were acknowledged (shown as
    // progress).
    uint64_t prefix = 0;
    uint64_t acknowledged = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (acknowledged <= prefix && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(engine.deliveries(port), 0) << "the upload ended";
        const auto progress = engine.transferProgress("c1");
        ASSERT_TRUE(progress.ok()) << progress.describe();
        const auto& fields = progress.value.asList();
        ASSERT_EQ(fields.size(), 3u);
        prefix = fields[0].asU64();
        acknowledged = fields[2].asU64();
    }
    ASSERT_GT(acknowledged, prefix)
        << "no range was acknowledged beyond a gap: the channels never overlapped";
    std::string held(prefix, '\0');
    std::ifstream in(part, std::ios::binary);
    in.read(held.data(), static_cast<std::streamsize>(prefix));
    ASSERT_EQ(static_cast<uint64_t>(in.gcount()), prefix);
    EXPECT_TRUE(held == all.substr(0, prefix))
        << "a byte below the reported count " << prefix << " is missing";
    EXPECT_TRUE(engine.cancelTransfer("c1").value.asBool());
    std::ofstream(release).put('\n');
    auto reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    const std::string sent = readFile(part);
    EXPECT_EQ(reply.transferred(), sent.size()) << "ranges beyond a gap were counted or left behind";
    EXPECT_LT(sent.size(), all.size());
    EXPECT_TRUE(isPrefix(sent, all));
    EXPECT_FALSE(exists(remote));

    reply = engine.uploadTracked(server, source, remote, sent.size(), "c1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(remote) == all);
    EXPECT_FALSE(exists(part));
}

TEST_F(ParallelUpload, AnExtraConnectionClosingMidwayFailsTheUploadWithAnExactPrefix)
{
    // tests/servers/hostile_sftp.py holds the first connection until the second
    // joined, then ends the second after two writes.
    useChannels(2);
    Server hostile = server;
    hostile.user = env["USER_HOSTILE"];
    const std::string home = env["HOME_HOSTILE"];
    std::remove((home + "/closing-helper.bin.joined").c_str());
    const std::string source = local + "/up.bin";
    writeRandomFile(source, 16u << 20, 93);
    const std::string all = readFile(source);

    const auto reply = engine.uploadTracked(hostile, source, "/closing-helper.bin", 0, "h1");
    ASSERT_FALSE(reply.ok()) << "an upload with a hole was reported complete";
    EXPECT_EQ(reply.code(), "CONNECTION_FAILED") << reply.describe();
    EXPECT_TRUE(exists(home + "/closing-helper.bin.joined")) << "the second connection never joined";
    const std::string sent = readFile(home + "/closing-helper.bin.h1.part");
    EXPECT_EQ(reply.transferred(), sent.size());
    EXPECT_LT(sent.size(), all.size());
    EXPECT_TRUE(isPrefix(sent, all));
    EXPECT_FALSE(exists(home + "/closing-helper.bin"));
}

TEST_F(ParallelUpload, AServerSlowToTakeAnotherConnectionGetsTheUploadOverOne)
{
    // tests/servers/tcp_proxy.py forwards the first connection to sshd and
    // holds every later one without a byte of the server's greeting.
    const std::string marker = local + "/held";
    const Server slow = behindProxy("--hold-later " + marker);
    ASSERT_NE(slow.port, 0) << "the proxy did not start";

    useChannels(2);
    const std::string source = local + "/up.bin";
    writeRandomFile(source, 48u << 20, 94);
    const std::string remote = dir + "/slow.bin";
    const auto reply = engine.uploadTracked(slow, source, remote, 0, "s1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(remote) == readFile(source));
    EXPECT_TRUE(exists(marker)) << "the upload never asked for a second connection";
}

} // namespace

// Rewrites the middle of path in place: same size, same file, a new
// modification time.
static void rewriteMiddle(const std::string& path, uint64_t size, uint32_t seed)
{
    const std::string fresh = (writeRandomFile(path + ".fresh", size / 8, seed), readFile(path + ".fresh"));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, fresh.data(), fresh.size(), static_cast<off_t>(size / 2)),
              static_cast<ssize_t>(fresh.size()));
    ::close(fd);
}

TEST_F(ParallelUpload, ALocalFileRewrittenDuringTheUploadFailsItAndLeavesNothingBehind)
{
    constexpr uint64_t kSize = 64u << 20;
    const std::string source = local + "/changing.bin";
    const std::string remote = dir + "/changing.bin";
    const std::string part = remote + ".w1.part";
    for (const int channels : {1, 4}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        useChannels(channels);
        writeRandomFile(source, kSize, 95);
        // Every connection stops getting answers once it sent 16 MiB, far
        // below the middle: the rewrite lands while the upload runs.
        const std::string release = local + "/release" + std::to_string(channels);
        const Server holding = behindProxy("--hold-replies-after 16777216 --release-file " + release);
        ASSERT_NE(holding.port, 0) << "the proxy did not start";
        const int64_t port = engine.startUploadTracked(holding, source, remote, 0, "w1");
        waitForProgress(engine, "w1", port);
        ASSERT_NO_FATAL_FAILURE(rewriteMiddle(source, kSize, 96));
        std::ofstream(release).put('\n');
        const auto reply = engine.wait(port);
        EXPECT_EQ(reply.code(), "TRUNCATED") << reply.describe();
        EXPECT_NE(reply.message().find("the file changed during the transfer"), std::string::npos)
            << reply.message();
        EXPECT_EQ(reply.transferred(), 0u);
        EXPECT_FALSE(exists(remote)) << "a mix of both versions was completed";
        EXPECT_FALSE(exists(part)) << "the partial file stayed";
        proxy.reset();
    }
}
