// Large SFTP downloads read over several connections at once, each writing
// its ranges at their place in the partial file: the file arrives whole, and
// whatever ends the download early, what a resume continues from is a true
// prefix of the source. Against the real sshd of tests/servers and the
// misbehaving peer tests/servers/hostile_sftp.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/integration.hpp"
#include "support/kill_transfer.hpp"
#include "support/sftp_fixture.hpp"

using namespace pelarim::test;

namespace {

constexpr const char* kPrefixRecord = "user.pelarim.prefix";

class ParallelDownload : public SftpFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SftpFixture::SetUp());
        useChannels(4);
    }
    void TearDown() override
    {
        ::unsetenv("PELARIM_SFTP_DOWNLOAD_CHANNELS");
        SftpFixture::TearDown();
    }

    // Files of tests are too small, and loopback too fast, for the rate
    // measured to ask for more connections.
    static void useChannels(int n)
    {
        ::setenv("PELARIM_SFTP_DOWNLOAD_CHANNELS", std::to_string(n).c_str(), 1);
    }

    static size_t logins(const std::string& log)
    {
        std::ifstream in(log);
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("Accepted password") != std::string::npos;
        return n;
    }
};

// The prefix recorded on a partial file, if any.
std::optional<uint64_t> recordedPrefix(const std::string& path)
{
    char buffer[32] = {};
    const ssize_t n = ::getxattr(path.c_str(), kPrefixRecord, buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    return std::strtoull(buffer, nullptr, 10);
}

// What a resume may trust of a partial file: its size, or the prefix recorded on it.
uint64_t trusted(const std::string& path)
{
    const uint64_t size = fileSize(path);
    const auto recorded = recordedPrefix(path);
    return recorded ? std::min(size, *recorded) : size;
}

// How many bytes a and b share from their start.
uint64_t commonPrefix(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    return static_cast<uint64_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
}

// A copy of a partial file with what is recorded on it.
void copyWithRecords(const std::string& from, const std::string& to)
{
    {
        std::ofstream(to, std::ios::binary | std::ios::trunc) << readFile(from);
    }
    for (const char* name : {kPrefixRecord, "user.pelarim.source"}) {
        char value[256];
        const ssize_t n = ::getxattr(from.c_str(), name, value, sizeof value);
        ::removexattr(to.c_str(), name);
        if (n >= 0) {
            ASSERT_EQ(::setxattr(to.c_str(), name, value, static_cast<size_t>(n), 0), 0)
                << std::strerror(errno);
        }
    }
}

bool isPrefix(const std::string& part, const std::string& whole)
{
    return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The hostile server's files hold byte i % 251 at offset i.
std::string pattern(uint64_t offset, uint64_t size)
{
    std::string out(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((offset + i) % 251);
    return out;
}

} // namespace

TEST_F(ParallelDownload, ALargeDownloadArrivesByteIdenticalOverOneOrSeveralConnections)
{
    const std::string remote = dir + "/big.bin";
    writeRandomFile(remote, 72u << 20, 40);
    chownTo(remote, env["USER_PASSWORD"]);
    const std::string all = readFile(remote);
    for (const int channels : {1, 2, 4}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        useChannels(channels);
        const std::string id = "d" + std::to_string(channels);
        const std::string part = newPart("big.bin." + id + ".part");
        const size_t before = logins(env["SSHD_LOG"]);
        auto reply = engine.downloadTracked(server, remote, part, 0, id);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_EQ(reply.value.asU64(), all.size());
        EXPECT_TRUE(readFile(part) == all) << "the downloaded file differs from its source";
        EXPECT_FALSE(recordedPrefix(part)) << "the complete file still carries a prefix record";
        if (channels > 1) {
            EXPECT_GE(logins(env["SSHD_LOG"]) - before, 1u) << "no extra connection logged in";
        }
        // An untracked download replacing a file takes the same road.
        const std::string copy = local + "/copy" + std::to_string(channels) + ".bin";
        reply = engine.download(server, remote, copy);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        EXPECT_TRUE(readFile(copy) == all);
    }
}

TEST_F(ParallelDownload, AKillAtAnyPointLeavesATruePrefixAndTheResumesCompleteTheFile)
{
    constexpr uint64_t kSize = 40u << 20;
    const std::string remote = dir + "/kill.bin";
    writeRandomFile(remote, kSize, 41);
    chownTo(remote, env["USER_PASSWORD"]);
    const std::string all = readFile(remote);
    // Each download is killed by its write that would take the partial file
    // past a mark (the write is cut there), a resume of the last kill's file
    // each time, so a resume is killed too. One connection writes strictly in
    // order: the file itself is the prefix. Several leave ranges beyond a gap
    // on disk, and a resume continues from the app's count (the partial
    // file's size) cut back to the prefix recorded on the file. Marks in the
    // middle of a read and of a stripe, and next to the end.
    //
    // On loopback one connection may well reach a mark before another has
    // logged in, so the killed downloads of several connections go through a
    // proxy that stalls each download's first connection after 6 MiB: the
    // later ones read on beyond it, and a kill leaves a hole. The resumes go
    // to sshd directly. The file is no bigger than the marks need: on a busy
    // machine each of its sixteen transfers takes seconds.
    //
    // Only a write of the file's last bytes passes the mark next to the end,
    // and a stalled first connection may hold that stripe itself (it asks for
    // up to 8 MiB ahead before the stall, more than is left after the third
    // kill when the others log in late): that kill would never come. The
    // earlier marks leave the holes; the last kill goes to sshd directly.
    const SshdBehindProxy stalling(engine, env, server, "--stall-oldest-after " + std::to_string(6u << 20));
    ASSERT_NE(stalling.server().port, 0) << "the proxy did not start";
    for (const int channels : {1, 4}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        useChannels(channels);
        const std::string id = "k" + std::to_string(channels);
        const std::string part = newPart("kill.bin." + id + ".part");
        bool gap = false; // a kill left a hole below the partial file's end
        const uint64_t marks[] = {(5u << 20) + 12345, 13u << 20, (25u << 20) + 777, kSize - 1000};
        for (const uint64_t mark : marks) {
            SCOPED_TRACE("killed at " + std::to_string(mark));
            const auto started = std::chrono::steady_clock::now();
            const Server& killed = channels == 1 || mark == kSize - 1000 ? server : stalling.server();
            killDownloadAtSize(killed, remote, part, fileSize(part), id, mark, local + "/" + id + ".log");
            const std::string held = readFile(part);
            // A connection whose next read lies past the mark is stopped before
            // it writes, so several may stop short of it.
            if (channels == 1) {
                ASSERT_EQ(held.size(), mark) << "the kill did not come at the mark";
            } else {
                ASSERT_LE(held.size(), mark);
            }
            // What the file holds of the source from its start, whatever was
            // recorded: a hole reads as zeros.
            const uint64_t onDisk = commonPrefix(held, all);
            const uint64_t kept = trusted(part);
            EXPECT_LE(kept, onDisk) << "the prefix trusted goes beyond the source's bytes on disk";
            gap = gap || onDisk < held.size();
            if (channels == 1) {
                EXPECT_EQ(kept, mark) << "one connection left a hole";
                EXPECT_FALSE(recordedPrefix(part)) << "one connection wrote out of order";
            } else {
                EXPECT_TRUE(recordedPrefix(part)) << "several connections wrote without a prefix record";
            }
            // Resumed from here to the end, the file is the source.
            const std::string copy = local + "/" + id + ".resumed.part";
            copyWithRecords(part, copy);
            const auto reply = engine.downloadTracked(server, remote, copy, fileSize(copy), id + "r");
            ASSERT_TRUE(reply.ok()) << reply.describe();
            EXPECT_TRUE(readFile(copy) == all) << "the resumed file differs from its source";
            // Where a slow run spends its time, should it reach its limit.
            std::fprintf(stderr, "channels %d, killed at %llu, then resumed: %.1f s\n", channels,
                         static_cast<unsigned long long>(mark),
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
        if (channels > 1) {
            EXPECT_TRUE(gap) << "no kill left a hole: the later connections never read beyond the first";
        }
    }
}

TEST_F(ParallelDownload, AResumeCutsThePartialFileBackToItsRecordedPrefix)
{
    constexpr uint64_t kSize = 4u << 20, kPrefix = 2u << 20, kHave = 3u << 20;
    const std::string remote = dir + "/cut.bin";
    writeRandomFile(remote, kSize, 42);
    chownTo(remote, env["USER_PASSWORD"]);
    const std::string all = readFile(remote);
    // What a kill leaves: the source's bytes up to 3 MiB but for a hole beyond
    // the recorded prefix, away from the bytes a resume compares with the
    // server, so only the recorded prefix tells the hole is there.
    std::string held = all.substr(0, kHave);
    held.replace(kPrefix + (272u << 10), 280u << 10, 280u << 10, '\0');
    const std::string part = local + "/cut.bin.c1.part";
    {
        std::ofstream(part, std::ios::binary) << held;
    }
    const std::string value = std::to_string(kPrefix);
    ASSERT_EQ(::setxattr(part.c_str(), kPrefixRecord, value.data(), value.size(), 0), 0);

    useChannels(1);
    const auto reply = engine.downloadTracked(server, remote, part, kHave, "c1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == all) << "bytes beyond the recorded prefix were kept";
    EXPECT_FALSE(recordedPrefix(part));
}

TEST_F(ParallelDownload, OneConnectionEndingMidwayFailsTheDownloadWithAnExactPrefix)
{
    // tests/servers/hostile_sftp.py holds the first connection until a second
    // one joined, then ends the second after ten reads.
    useChannels(2);
    const std::string home = env["HOME_HOSTILE"];
    std::remove((home + "/closing-reader.bin.first").c_str());
    std::remove((home + "/closing-reader.bin.joined").c_str());
    const std::string part = newPart("closing-reader.bin.h1.part");
    const auto reply = engine.downloadTracked(hostile, "/closing-reader.bin", part, 0, "h1");
    ASSERT_FALSE(reply.ok()) << "a download with a hole was reported complete";
    EXPECT_EQ(reply.code(), "CONNECTION_FAILED") << reply.describe();
    EXPECT_TRUE(exists(home + "/closing-reader.bin.joined")) << "the second connection never joined";
    const std::string kept = readFile(part);
    EXPECT_EQ(reply.transferred(), kept.size());
    EXPECT_EQ(trusted(part), kept.size());
    EXPECT_LT(kept.size(), 32u << 20);
    EXPECT_TRUE(isPrefix(kept, pattern(0, 32u << 20))) << "the partial file is not a prefix of the source";
}

TEST_F(ParallelDownload, ReorderedAnswersOnEveryConnectionStillGiveTheWholeFileAndTruePrefixes)
{
    constexpr uint64_t kSize = 8u << 20;
    const std::string whole = pattern(0, kSize);
    // Each connection's answers arrive out of order with gaps that fill later.
    std::string part = newPart("reorder.bin.r1.part");
    auto reply = engine.downloadTracked(hostile, "/reorder.bin", part, 0, "r1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == whole);

    part = newPart("reorder.bin.r2.part");
    killDownloadAtSize(hostile, "/reorder.bin", part, 0, "r2", 3u << 20, local + "/r2.log");
    const uint64_t kept = trusted(part);
    const std::string held = readFile(part);
    ASSERT_GE(held.size(), kept);
    EXPECT_TRUE(held.compare(0, kept, whole, 0, kept) == 0)
        << "the trusted part is not a prefix of the source";
    reply = engine.downloadTracked(hostile, "/reorder.bin", part, held.size(), "r3");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(part) == whole);
}
