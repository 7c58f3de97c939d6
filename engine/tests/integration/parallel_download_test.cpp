// Large SFTP downloads read over several connections at once, each writing
// its ranges at their place in the partial file: the file arrives whole, and
// whatever ends the download early, what a resume continues from is a true
// prefix of the source. Against the real sshd of tests/servers and the
// misbehaving peer tests/servers/hostile_sftp.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "support/integration.hpp"

using namespace pelarim::test;

namespace {

constexpr const char* kPrefixRecord = "user.pelarim.prefix";

class ParallelDownload : public EngineTest<> {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
    ASSERT_NO_FATAL_FAILURE(trustSshd());
    server = env.sftpPassword();
    hostile = server;
    hostile.user = env["USER_HOSTILE"];
    dir = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
    local = uniqueDirectory(env["RUN_DIR"]);
    useChannels(4);
  }
  void TearDown() override {
    ::unsetenv("PELARIM_SFTP_DOWNLOAD_CHANNELS");
    EngineTest::TearDown();
  }

  // Files of tests are too small, and loopback too fast, for the rate
  // measured to ask for more connections.
  static void useChannels(int n) { ::setenv("PELARIM_SFTP_DOWNLOAD_CHANNELS", std::to_string(n).c_str(), 1); }

  // The app creates a download's partial file before the first attempt.
  std::string newPart(const std::string& name) {
    const std::string path = local + "/" + name;
    std::ofstream(path, std::ios::binary).flush();
    return path;
  }

  Server server;
  Server hostile;
  std::string dir;
  std::string local;
};

// The prefix recorded on a partial file, if any.
std::optional<uint64_t> recordedPrefix(const std::string& path) {
  char buffer[32] = {};
  const ssize_t n = ::getxattr(path.c_str(), kPrefixRecord, buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  return std::strtoull(buffer, nullptr, 10);
}

}  // namespace

TEST_F(ParallelDownload, AResumeCutsThePartialFileBackToItsRecordedPrefix) {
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
  { std::ofstream(part, std::ios::binary) << held; }
  const std::string value = std::to_string(kPrefix);
  ASSERT_EQ(::setxattr(part.c_str(), kPrefixRecord, value.data(), value.size(), 0), 0);

  useChannels(1);
  const auto reply = engine.downloadTracked(server, remote, part, kHave, "c1");
  ASSERT_TRUE(reply.ok()) << reply.describe();
  EXPECT_TRUE(readFile(part) == all) << "bytes beyond the recorded prefix were kept";
  EXPECT_FALSE(recordedPrefix(part));
}
