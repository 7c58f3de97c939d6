// What a tracked transfer leaves at its destination whatever ends it: a kill,
// a failure, a cancel, a source that changed or grew. Against the real sshd of
// tests/servers and the misbehaving peer tests/servers/hostile_sftp.py.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/integration.hpp"
#include "support/kill_transfer.hpp"
#include "support/sftp_fixture.hpp"

using namespace pelarim::test;

namespace {

class Integrity : public SftpFixture
{
};

// The hostile server's files hold byte i % 251 at offset i.
std::string pattern(uint64_t offset, uint64_t size)
{
    std::string out(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((offset + i) % 251);
    return out;
}

bool isPrefix(const std::string& part, const std::string& whole)
{
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

void setModified(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

time_t modifiedOf(const std::string& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

} // namespace

TEST_F(Integrity, ReorderedAnswersReachTheDiskOnlyAsATruePrefixWhateverEndsTheProcess)
{
    constexpr uint64_t kSize = 8u << 20;
    const std::string whole = pattern(0, kSize);

    // Answers held back behind a gap that fills later: the file arrives whole.
    std::string part = newPart("reorder.bin.r1.part");
    auto reply = engine.downloadTracked(hostile, "/reorder.bin", part, 0, "r1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_TRUE(readFile(part) == whole);

    // Killed once the prefix passed the gap's short answer, which the server
    // sent only after every answer up to 2 MiB: those arrived, yet only the
    // prefix before the new gap may be on disk.
    constexpr uint64_t kStalledAt = (1u << 20) + 1000;
    part = newPart("stall.bin.k1.part");
    killTransferAt("get", hostile.user, "/reorder-stall.bin", part, 0, "k1", kStalledAt, local + "/k1.log");
    EXPECT_EQ(fileSize(part), kStalledAt);
    EXPECT_TRUE(readFile(part) == whole.substr(0, kStalledAt))
        << "the partial file is not a prefix of the source";
    reply = engine.downloadTracked(hostile, "/reorder.bin", part, kStalledAt, "k2");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == whole);

    // Killed at some moment of a download with gaps that keep filling.
    part = newPart("any.bin.k3.part");
    killTransferAt("get", hostile.user, "/reorder.bin", part, 0, "k3", 3u << 20, local + "/k3.log");
    const std::string kept = readFile(part);
    EXPECT_GE(kept.size(), 3u << 20);
    EXPECT_TRUE(isPrefix(kept, whole)) << "the partial file is not a prefix of the source";
    reply = engine.downloadTracked(hostile, "/reorder.bin", part, kept.size(), "k4");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == whole);

    // Resumed from 4.5 MiB: the check of the prefix reads, one range at a
    // time, the range at the 512 KiB mark, which the server answers only once
    // it sees that no read further on is coming.
    constexpr uint64_t kResumeAt = 4608u << 10;
    part = newPart("mark.bin.k5.part");
    {
        std::ofstream(part, std::ios::binary | std::ios::trunc) << whole.substr(0, kResumeAt);
    }
    reply = engine.downloadTracked(hostile, "/reorder.bin", part, kResumeAt, "k5");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == whole);
}

TEST_F(Integrity, AResumeStartsAgainWhenTheSourceWasReplacedBySameSizedContent)
{
    constexpr uint64_t kSize = 4u << 20, kHave = 2u << 20, kWindow = 64u << 10;
    struct Case
    {
        const char* what;
        bool keepAttribute; // the identity recorded on the partial file
        bool sameTime;      // replaced within the same second
    };
    const Case cases[] = {{"identity recorded, new modification time", true, false},
                          {"no identity on the partial file, same modification time", false, true},
                          {"identity recorded, same second, same bytes before the resume point", true, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = "src" + std::to_string(++n);
        const std::string remote = dir + "/" + id + ".bin";
        writeRandomFile(remote, kSize, 50 + n);
        chownTo(remote, env["USER_PASSWORD"]);
        const time_t modified = modifiedOf(remote) - 1000;
        setModified(remote, modified);
        const std::string part = newPart(id + ".bin." + id + ".part");
        ASSERT_TRUE(engine.downloadTracked(server, remote, part, 0, id).ok());
        ASSERT_EQ(::truncate(part.c_str(), kHave), 0);

        // Same size, and only its first MiB differs: the bytes just before the
        // resume point stay the same. Without the identity on the partial file
        // those differ too.
        std::string next = readFile(remote);
        const std::string fresh =
            (writeRandomFile(local + "/fresh", kSize, 90 + n), readFile(local + "/fresh"));
        next.replace(0, 1u << 20, fresh, 0, 1u << 20);
        if (c.keepAttribute) {
            EXPECT_GT(::getxattr(part.c_str(), "user.pelarim.source", nullptr, 0), 0)
                << "no identity recorded";
        } else {
            ASSERT_EQ(::removexattr(part.c_str(), "user.pelarim.source"), 0);
            next.replace(kHave - kWindow, kWindow, fresh, kHave - kWindow, kWindow);
        }
        {
            std::ofstream(remote, std::ios::binary | std::ios::trunc) << next;
        }
        setModified(remote, c.sameTime ? modified : modified + 100);

        const auto reply = engine.downloadTracked(server, remote, part, kHave, id + "b");
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_EQ(reply.value.asU64(), kSize);
        EXPECT_TRUE(readFile(part) == next) << "old content and new tail mixed";
    }
}

TEST_F(Integrity, AFileGrowingDuringTheDownloadCompletesWithItsSizeAtOpen)
{
    // States 1 MiB when opened and serves 2 MiB.
    const std::string part = newPart("growing.bin.g1.part");
    const auto reply = engine.downloadTracked(hostile, "/growing.bin", part, 0, "g1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), 1u << 20);
    EXPECT_TRUE(readFile(part) == pattern(0, 1u << 20));
}

TEST_F(Integrity, AnInterruptedUploadNeverDamagesTheFileItReplaces)
{
    constexpr uint64_t kSize = 256u << 20;
    const std::string source = local + "/new.bin";
    writeRandomFile(source, kSize, 60);
    const std::string all = readFile(source);
    const std::string remote = dir + "/doc.bin";
    // One channel, then several writing their ranges out of order: beyond the
    // reported count the temporary file may hold holes, so a resume continues
    // from that count, never from the file's size.
    const struct
    {
        const char* channels;
        const char* id;
    } cases[] = {{"1", "u1"}, {"4", "u4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("channels ") + c.channels);
        ::setenv("PELARIM_SFTP_UPLOAD_CHANNELS", c.channels, 1);
        writeRandomFile(remote, 1u << 20, 61);
        chownTo(remote, env["USER_PASSWORD"]);
        ASSERT_EQ(::chmod(remote.c_str(), 0640), 0);
        const std::string before = readFile(remote);
        const std::string part = remote + "." + c.id + ".part";

        const uint64_t reported = killTransferAt("put", server.user, remote, source, 0, c.id, 16u << 20,
                                                 local + "/" + c.id + ".log");
        EXPECT_TRUE(readFile(remote) == before) << "a killed upload changed the file it replaces";
        EXPECT_EQ(modeOf(remote), 0640u);
        const std::string held = readFile(part);
        ASSERT_GE(held.size(), reported);
        EXPECT_TRUE(held.compare(0, reported, all, 0, reported) == 0)
            << "a byte below the reported count is missing";

        // Resumed through a proxy that holds sshd's answers once the client sent
        // 4 MiB on a connection, until the cancel is in: on loopback the rest
        // could otherwise arrive before the cancel does.
        const std::string release = local + "/" + c.id + ".release";
        const SshdBehindProxy holding(engine, env, server,
                                      "--hold-replies-after " + std::to_string(4u << 20) +
                                          " --release-file " + release);
        ASSERT_NE(holding.server().port, 0) << "the proxy did not start";
        const int64_t port = engine.startUploadTracked(holding.server(), source, remote, reported, c.id);
        waitForProgress(engine, c.id, port);
        EXPECT_TRUE(engine.cancelTransfer(c.id).value.asBool());
        std::ofstream(release).put('\n');
        auto reply = engine.wait(port);
        ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
        EXPECT_TRUE(readFile(remote) == before) << "a cancelled upload changed the file it replaces";
        const std::string sent = readFile(part);
        EXPECT_EQ(reply.transferred(), sent.size());
        EXPECT_TRUE(isPrefix(sent, all));

        reply = engine.uploadTracked(server, source, remote, sent.size(), c.id);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_TRUE(readFile(remote) == all);
        EXPECT_EQ(modeOf(remote), 0640u) << "the replaced file's mode was not kept";
        EXPECT_FALSE(exists(part));
    }
    ::unsetenv("PELARIM_SFTP_UPLOAD_CHANNELS");

    // A directory that takes no new file, the file itself writable: the upload
    // fails saying why, and never writes the file in place.
    const std::string locked = uniqueDirectory(env["HOME_PASSWORD"]); // root's
    writeRandomFile(locked + "/doc.bin", 1000, 62);
    chownTo(locked + "/doc.bin", env["USER_PASSWORD"]);
    const std::string old = readFile(locked + "/doc.bin");
    writeRandomFile(source, 300000, 63);
    for (const char* id : {"u2", "u3"}) {
        SCOPED_TRACE(std::string("resumed from ") + (id == std::string("u2") ? "0" : "1000"));
        const auto reply =
            engine.uploadTracked(server, source, locked + "/doc.bin", id == std::string("u2") ? 0 : 1000, id);
        EXPECT_EQ(reply.code(), "PERMISSION_DENIED") << reply.describe();
        EXPECT_NE(reply.message().find("the folder takes no new files"), std::string::npos)
            << reply.message();
        EXPECT_TRUE(readFile(locked + "/doc.bin") == old) << "the file was written in place";
    }
}

TEST_F(Integrity, FailuresSayWhetherWaitingHelpsAndCountWhatIsAtTheDestination)
{
    const std::string remote = dir + "/data.bin";
    writeRandomFile(remote, 4u << 20, 70);
    const std::string all = readFile(remote);

    // A local disk that fills up midway.
    const std::string full = uniqueDirectory(local);
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    std::ofstream(full + "/data.bin.f1.part").flush();
    auto reply = engine.downloadTracked(server, remote, full + "/data.bin.f1.part", 0, "f1");
    EXPECT_EQ(reply.code(), "DISK_FULL") << reply.describe();
    EXPECT_NE(reply.message().find(full + "/data.bin.f1.part"), std::string::npos) << reply.message();
    const std::string kept = readFile(full + "/data.bin.f1.part");
    EXPECT_EQ(reply.transferred(), kept.size());
    EXPECT_TRUE(isPrefix(kept, all));
    ::umount2(full.c_str(), MNT_DETACH);

    // A partial file that may not be written (immutable even for root).
    const std::string locked = newPart("data.bin.p1.part");
    run("chattr +i " + shq(locked));
    reply = engine.downloadTracked(server, remote, locked, 0, "p1");
    run("chattr -i " + shq(locked));
    EXPECT_EQ(reply.code(), "PERMISSION_DENIED") << reply.describe();
    EXPECT_EQ(reply.transferred(), 0u);

    struct Case
    {
        const char* what;
        Reply reply;
        const char* code;
    };
    const std::string source = local + "/up.bin";
    writeRandomFile(source, 1000, 71);
    const Case cases[] = {
        {"remote file missing",
         engine.downloadTracked(server, dir + "/missing.bin", newPart("m.part"), 0, "m"), "NOT_FOUND"},
        {"local file missing", engine.uploadTracked(server, local + "/missing.bin", dir + "/x.bin", 0, "l"),
         "NOT_FOUND"},
        {"empty transfer id", engine.uploadTracked(server, source, dir + "/x.bin", 0, ""),
         "INVALID_ARGUMENT"},
        {"transfer id with a path", engine.uploadTracked(server, source, dir + "/x.bin", 0, "../x"),
         "INVALID_ARGUMENT"},
        {"transfer id too long",
         engine.uploadTracked(server, source, dir + "/x.bin", 0, std::string(65, 'a')), "INVALID_ARGUMENT"},
        {"server without room", engine.uploadTracked(hostile, source, "/nospace.bin", 0, "n"), "DISK_FULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.reply.code(), c.code) << c.reply.describe();
        EXPECT_EQ(c.reply.transferred(), 0u);
    }
    EXPECT_FALSE(exists(dir + "/x.bin"));
}

TEST_F(Integrity, AnUploadThatFillsTheServersDiskSaysSoAndLeavesNoTemporaryFile)
{
    // A small disk behind the user's folder. The server reports only a generic
    // failure for a full disk, so the refusal itself is what is said.
    const std::string full = uniqueDirectory(dir);
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    chownTo(full, env["USER_PASSWORD"]);
    const std::string source = local + "/big.bin";
    writeRandomFile(source, 4u << 20, 80);

    expectRefusedUploadLeavesNothing(engine, server, source, full + "/f.bin", "d1", "REMOTE_ERROR",
                                     "the server refused the write", full);
}

TEST_F(Integrity, ARemoteFileRewrittenDuringTheDownloadFailsItAndEmptiesThePartial)
{
    constexpr uint64_t kSize = 256u << 20;
    const std::string remote = dir + "/changing.bin";
    writeRandomFile(remote, kSize, 97);
    chownTo(remote, env["USER_PASSWORD"]);
    const time_t modified = modifiedOf(remote) - 1000;
    setModified(remote, modified);

    // sshd behind tests/servers/tcp_proxy.py, which holds every answer once the
    // client sent 16000 bytes (a few hundred read requests, far below the
    // middle) until the release file exists: the rewrite lands mid-download.
    const std::string release = local + "/release";
    const SshdBehindProxy proxy(engine, env, server, "--hold-replies-after 16000 --release-file " + release);
    const Server& holding = proxy.server();
    ASSERT_NE(holding.port, 0) << "the proxy did not start";

    const std::string part = newPart("changing.bin.c1.part");
    const int64_t port = engine.startDownloadTracked(holding, remote, part, 0, "c1");
    waitForProgress(engine, "c1", port);
    // Rewritten in place, as an editor saving a second later would.
    {
        writeRandomFile(local + "/fresh", 8u << 20, 98);
        const std::string fresh = readFile(local + "/fresh");
        const int fd = ::open(remote.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, fresh.data(), fresh.size(), static_cast<off_t>(kSize / 2)),
                  static_cast<ssize_t>(fresh.size()));
        ::close(fd);
    }
    setModified(remote, modified + 1);
    std::ofstream(release).put('\n');

    const auto reply = engine.wait(port);
    EXPECT_EQ(reply.code(), "TRUNCATED") << reply.describe();
    EXPECT_NE(reply.message().find("the file changed during the transfer"), std::string::npos)
        << reply.message();
    EXPECT_EQ(reply.transferred(), 0u);
    EXPECT_EQ(fileSize(part), 0u) << "a mix of both versions was kept";
}
