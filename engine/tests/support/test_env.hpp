// The servers started by tests/servers/start-servers.sh, and small file and
// process helpers for the integration tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "support/engine_client.hpp"

namespace pelarim::test {

class ServerEnv {
public:
  // Reads the file named by PELARIM_TEST_SERVERS; fails the test when the
  // servers are not there (they are never optional).
  static const ServerEnv& get();
  std::string operator[](const std::string& key) const;
  uint16_t port(const std::string& key) const;

  Server sftpPassword() const;
  Server sftpKey(const std::string& keyVar, const std::string& passphrase = "") const;
  Server ftps(const std::string& host = "127.0.0.1") const;
  Server ftp() const;

private:
  std::map<std::string, std::string> m_values;
};

// The text as one single-quoted shell word.
std::string shq(const std::string& s);
// Output of a shell command; fails the test when it does not exit 0.
std::string run(const std::string& command);
std::string sshFingerprint(const std::string& publicKeyFile);  // as ssh-keygen -l prints it
std::string tlsFingerprint(const std::string& certificateFile);  // as openssl x509 -fingerprint prints it

// A fresh directory below the servers' run directory, owned by owner, so the
// tests of one run never share paths.
std::string uniqueDirectory(const std::string& parent, const std::string& owner = "");
void writeRandomFile(const std::string& path, uint64_t size, uint32_t seed);
std::string readFile(const std::string& path);
uint64_t fileSize(const std::string& path);
bool exists(const std::string& path);
void chownTo(const std::string& path, const std::string& owner);

// Trusts the test sshd's host key for host:port in the engine.
void trustSshd(const std::string& host = "127.0.0.1");

}  // namespace pelarim::test
