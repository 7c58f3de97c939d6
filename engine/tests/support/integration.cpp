/*
 * Gives the integration suites their shared steps: random names, readers for listing and
 * connection-test replies, a proxy process in front of sshd, and two scenarios that compare the
 * engine's replies with the server's disk. Fatal GoogleTest checks return only from the helper
 * they are in, so a caller that must stop has to test for the failure itself.
 */
#include "support/integration.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace pelarim::test {

std::string randomName(const std::string& prefix)
{
    // Seeded once per process and advanced by each call. The number runs from 0 to 99999999
    // without padding, so its length varies.
    static std::mt19937 rng{std::random_device{}()};
    return prefix + std::to_string(rng() % 100000000);
}

std::set<std::string> names(const Reply& listing)
{
    std::set<std::string> out;
    // The set merges equal names, so an entry listed twice does not show in the result.
    for (const auto& entry : listing.value.asList())
        out.insert(wire::expectRecord(entry, 6)[0].asText());
    return out;
}

// The result points into listing, so it is valid only while that reply lives and is not
// reassigned.
const wire::Value* findEntry(const Reply& listing, const std::string& name)
{
    for (const auto& entry : listing.value.asList()) {
        if (entry.asList()[0].asText() == name)
            return &entry;
    }
    return nullptr;
}

TestResult testResult(const Reply& reply)
{
    EXPECT_TRUE(reply.ok()) << reply.describe();
    if (!reply.ok())
        return {false, reply.describe(), {}, {}};
    // A successful reply can still hold a failed test: field 0 tells. Field 2, the latency, is not
    // passed on.
    const auto& f = wire::expectRecord(reply.value, 5);
    return {f[0].asBool(), f[1].asText(), f[3].asOptText(), f[4].asOptText()};
}

SshdBehindProxy::SshdBehindProxy(Engine& engine, const ServerEnv& env, const Server& sshd,
                                 const std::string& options)
    : proxied_(sshd)
{
    // Port 0 marks a proxy that is not ready. The real port is set only once trustHost has
    // succeeded, so each early return leaves 0.
    proxied_.port = 0;
    // The shell prints its own process id and exec keeps that id for Python, so the first line
    // names the proxy itself. The second line is its port.
    pipe_ = ::popen(("echo $$; exec /usr/bin/python3 " + env["SERVERS_DIR"] + "/tcp_proxy.py " +
                     env["SSH_PORT"] + " " + options)
                        .c_str(),
                    "r");
    char line[64] = {};
    if (!pipe_ || !std::fgets(line, sizeof line, pipe_))
        return;
    pid_ = static_cast<int>(std::strtol(line, nullptr, 10));
    if (!std::fgets(line, sizeof line, pipe_))
        return;
    const auto port = static_cast<uint16_t>(std::strtoul(line, nullptr, 10));
    if (engine.trustHost("127.0.0.1", port, "ssh", sshFingerprint(env["HOST_KEY_PUB"])).ok())
        proxied_.port = port;
}

SshdBehindProxy::~SshdBehindProxy()
{
    // pclose waits for the process to exit, so the signal has to come first. The guard matters
    // because kill with pid 0 would signal the test's whole process group.
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
    if (pipe_)
        ::pclose(pipe_);
}

void waitForProgress(Engine& engine, const std::string& id, int64_t port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A delivered reply means the transfer is over, so the loop stops and the helper fails without
    // waiting for the deadline.
    while (std::chrono::steady_clock::now() < deadline && engine.deliveries(port) == 0) {
        const auto progress = engine.transferProgress(id);
        if (!progress.value.isNull() && progress.value.asList()[0].asU64() > 0)
            return;
        std::this_thread::yield();
    }
    FAIL() << "the transfer made no progress";
}

} // namespace pelarim::test

namespace pelarim::test {

void expectNonUtf8NamesWork(Engine& engine, const Server& s, const std::string& remoteDir,
                            const std::string& dirOnDisk, const std::string& owner)
{
    // Each byte b that is not UTF-8 is listed as U+EF00 + b.
    const std::string fileOnDisk = "caf\xE9.txt", dirNameOnDisk = "d\xE9j\xE0", renamedOnDisk = "r\xE9.txt";
    // Byte E9 becomes U+EFE9, which is EE BF A9 in UTF-8, and E0 becomes U+EFE0, or EE BF A0.
    const std::string file = "caf\xEE\xBF\xA9.txt", dir = "d\xEE\xBF\xA9j\xEE\xBF\xA0",
                      renamed = "r\xEE\xBF\xA9.txt";
    writeRandomFile(dirOnDisk + "/" + fileOnDisk, 10'000, 41);
    ASSERT_EQ(::mkdir((dirOnDisk + "/" + dirNameOnDisk).c_str(), 0755), 0);
    chownTo(dirOnDisk, owner);

    auto reply = engine.list(s, remoteDir);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // The sets must match exactly, so dirOnDisk has to be empty when this helper is called.
    EXPECT_EQ(names(reply), (std::set<std::string>{file, dir}));
    const wire::Value* entry = findEntry(reply, file);
    ASSERT_NE(entry, nullptr);
    // Copied out because entry points into reply, which the download below overwrites.
    const std::string path = entry->asList()[1].asText();
    EXPECT_EQ(path, remoteDir + "/" + file);

    const std::string local = uniqueDirectory(ServerEnv::get()["RUN_DIR"]) + "/" + file;
    reply = engine.download(s, path, local);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // Compared inside EXPECT_TRUE, which keeps the random bytes out of the failure output.
    EXPECT_TRUE(readFile(local) == readFile(dirOnDisk + "/" + fileOnDisk));
    EXPECT_EQ(engine.remoteSize(s, path).value.asU64(), 10'000u);

    reply = engine.rename(s, path, remoteDir + "/" + dir + "/" + renamed);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(exists(dirOnDisk + "/" + dirNameOnDisk + "/" + renamedOnDisk));
    reply = engine.list(s, remoteDir + "/" + dir);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(names(reply), (std::set<std::string>{renamed}));

    // The file goes first, so that the directory is empty when it is deleted.
    EXPECT_TRUE(engine.deleteFile(s, remoteDir + "/" + dir + "/" + renamed).ok());
    EXPECT_TRUE(engine.deleteDirectory(s, remoteDir + "/" + dir).ok());
    EXPECT_FALSE(exists(dirOnDisk + "/" + dirNameOnDisk));
}

void expectRefusedUploadLeavesNothing(Engine& engine, const Server& s, const std::string& source,
                                      const std::string& remote, const std::string& trackedId,
                                      const std::string& code, const std::string& why,
                                      const std::string& dirOnDisk)
{
    struct Case
    {
        const char* what;
        std::function<Reply()> upload;
    };
    const Case cases[] = {
        {"tracked", [&] { return engine.uploadTracked(s, source, remote, 0, trackedId); }},
        {"untracked", [&] { return engine.upload(s, source, remote); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = c.upload();
        EXPECT_EQ(reply.code(), code) << reply.describe();
        EXPECT_NE(reply.message().find(why), std::string::npos) << reply.message();
        // An error without a count is accepted; a count that is present must be 0.
        if (reply.transferred()) {
            EXPECT_EQ(*reply.transferred(), 0u) << "nothing is left to resume from";
        }
        // The -A option lists dot files too, so a hidden temporary file is also caught. The
        // directory must be empty before the first case.
        EXPECT_EQ(run("ls -A " + shq(dirOnDisk)), "") << "a temporary file stayed on the server";
    }
}

} // namespace pelarim::test
