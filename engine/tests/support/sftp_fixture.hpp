// The fixture of the suites that work against the real sshd of tests/servers
// and the misbehaving peer tests/servers/hostile_sftp.py.
#pragma once

#include <fstream>
#include <string>

#include "support/integration.hpp"

namespace pelarim::test {

class SftpFixture : public EngineTest<> {
protected:
  void SetUp() override {
    ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
    ASSERT_NO_FATAL_FAILURE(trustSshd());
    server = env.sftpPassword();
    hostile = server;
    hostile.user = env["USER_HOSTILE"];
    dir = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
    local = uniqueDirectory(env["RUN_DIR"]);
  }

  // The app creates a download's partial file before the first attempt.
  std::string newPart(const std::string& name) {
    const std::string path = local + "/" + name;
    std::ofstream(path, std::ios::binary).flush();
    return path;
  }

  Server server;
  Server hostile;     // served by tests/servers/hostile_sftp.py
  std::string dir;    // on the server, owned by the password user
  std::string local;  // the app's side
};

}  // namespace pelarim::test
