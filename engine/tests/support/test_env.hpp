// The servers started by tests/servers/start-servers.sh, and small file and
// process helpers for the integration tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
// tests of one run never share paths. It is removed with all it holds when
// the test that made it ends.
std::string uniqueDirectory(const std::string& parent, const std::string& owner = "");
void writeRandomFile(const std::string& path, uint64_t size, uint32_t seed);
std::string readFile(const std::string& path);
uint64_t fileSize(const std::string& path);
bool exists(const std::string& path);
void chownTo(const std::string& path, const std::string& owner);

// Permission bits of path itself (links not followed).
uint32_t modeOf(const std::string& path);
// The inode number of path (links followed; 0 when absent): a replaced file
// has a new one.
uint64_t inodeOf(const std::string& path);
// Names of the temporary files an untracked upload creates, found in dir.
std::vector<std::string> temporaryFilesIn(const std::string& dir);
// Saves the large file source over remote with an untracked upload and, once
// the upload's temporary file in dirOnDisk (remote's directory as this
// machine sees it) holds data, empties source: the engine's next read of it
// fails midway. Returns the upload's reply.
Reply saveWithSourceCutMidway(const Server& s, const std::string& source, const std::string& remote,
                              const std::string& dirOnDisk);

// Trusts the test sshd's host key for host:port in the engine.
void trustSshd(const std::string& host = "127.0.0.1");

}  // namespace pelarim::test
