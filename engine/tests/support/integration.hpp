// Helpers and the fixture base shared by the integration test suites.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/engine_client.hpp"
#include "support/test_env.hpp"

namespace pelarim::test {

// prefix followed by a random number, for names no other run uses.
std::string randomName(const std::string& prefix);

// The names in a listing reply.
std::set<std::string> names(const Reply& listing);
// The listing's entry called name, or null.
const wire::Value* findEntry(const Reply& listing, const std::string& name);

// The connection-test result: [success, message, latencyMs, code, details].
struct TestResult {
  bool success;
  std::string message;
  std::optional<std::string> code;
  std::optional<std::string> details;
};
TestResult testResult(const Reply& reply);

// Polls the engine's own progress until the transfer has moved some bytes.
void waitForProgress(Engine& engine, const std::string& id, int64_t port);

// The test sshd behind tests/servers/tcp_proxy.py started with `options`,
// trusted as sshd itself; the proxy ends with this object. Each one listens on
// a port of its own, so the engine pools no connection of another proxy's.
class SshdBehindProxy {
public:
  SshdBehindProxy(Engine& engine, const ServerEnv& env, const Server& sshd, const std::string& options);
  ~SshdBehindProxy();
  SshdBehindProxy(const SshdBehindProxy&) = delete;
  SshdBehindProxy& operator=(const SshdBehindProxy&) = delete;

  // sshd as reached through the proxy; its port is 0 if the proxy did not start.
  const Server& server() const { return proxied_; }

private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  Server proxied_;
};

// The engine and the servers, and after each test the check that no call was
// answered twice. Base is ::testing::Test or a TestWithParam.
template <class Base = ::testing::Test>
class EngineTest : public Base {
protected:
  void TearDown() override { EXPECT_TRUE(engine.duplicatedPorts().empty()) << "a call was answered twice"; }

  Engine& engine = Engine::instance();
  const ServerEnv& env = ServerEnv::get();
};

}  // namespace pelarim::test

namespace pelarim::test {

// Latin-1 names ("caf\xE9.txt" in "d\xE9j\xE0", bytes that are not UTF-8)
// put on disk in dirOnDisk (remoteDir as the server names it) are listed in
// the engine's reversible form and can be downloaded, renamed, listed and
// deleted through the paths the listing gave. owner: who the server writes as.
void expectNonUtf8NamesWork(Engine& engine, const Server& s, const std::string& remoteDir,
                            const std::string& dirOnDisk, const std::string& owner);

// An upload of source to remote that the server refuses part way, tracked
// (as trackedId) and not: each fails with code and a message that holds why,
// leaves nothing to resume from, and no temporary file in dirOnDisk.
void expectRefusedUploadLeavesNothing(Engine& engine, const Server& s, const std::string& source,
                                      const std::string& remote, const std::string& trackedId,
                                      const std::string& code, const std::string& why, const std::string& dirOnDisk);

}  // namespace pelarim::test
