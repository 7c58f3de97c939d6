// An SSH connection whose host key was accepted and whose user is logged in.
// Reads no ssh configuration, agent or known_hosts file of the user.
#pragma once

#include <string>

#include <libssh/libssh.h>

#include "remote/connection_params.hpp"

namespace pelarim::sftp {

class SshConnection {
public:
  // Connects, checks the host key against the trusted identities (raising the
  // challenge before any credential is sent), then logs in.
  explicit SshConnection(const ConnectionParams& params);
  SshConnection(const SshConnection&) = delete;
  SshConnection& operator=(const SshConnection&) = delete;
  ~SshConnection();

  ssh_session handle() const { return m_session; }
  const ConnectionParams& params() const { return m_params; }
  const std::string& fingerprint() const { return m_fingerprint; }
  bool isConnected() const;
  bool identityStillTrusted() const;

  // The error of the last libssh call, for messages.
  std::string lastError() const;

private:
  void configure();
  void connect();
  void verifyHostKey();
  void authenticate();
  void authenticateWithKey(int methods);
  void authenticateWithPassword(int methods);
  bool answerKeyboardInteractive();
  [[noreturn]] void failAuthentication(const std::string& detail);

  ConnectionParams m_params;
  ssh_session m_session = nullptr;
  int m_socket = -1;
  std::string m_fingerprint;
};

}  // namespace pelarim::sftp
