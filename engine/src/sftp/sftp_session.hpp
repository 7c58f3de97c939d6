// A pooled SFTP connection: one SSH session with its SFTP channel. Commands
// run on further channels of the same session.
#pragma once

#include <memory>

#include "remote/remote_session.hpp"
#include "sftp/sftp_channel.hpp"
#include "sftp/ssh_connection.hpp"

namespace pelarim::sftp {

struct CommandResult {
  int exitCode = -1;
  std::string stdoutText;
  std::string stderrText;
};

class SftpSession : public RemoteSession {
public:
  explicit SftpSession(const ConnectionParams& params);
  ~SftpSession() override;

  std::string currentDirectory() override;
  std::vector<RemoteEntry> list(const std::string& path) override;
  void makeDirectory(const std::string& path) override;
  void removeFile(const std::string& path) override;
  void removeDirectoryTree(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  std::optional<uint64_t> fileSize(const std::string& path) override;
  void download(const std::string& remotePath, uint64_t offset, uint64_t size, LocalSink& sink,
                TransferControl& control) override;
  uint64_t upload(const LocalSource& source, const std::string& remotePath, uint64_t offset,
                  std::optional<uint64_t> remoteSize, TransferControl& control) override;
  bool isUsable() const override;
  bool identityStillTrusted() const override;

  // Runs a command through an exec channel and reads both outputs to the end.
  // A silent command is waited for as long as it runs.
  CommandResult execute(const std::string& command);

private:
  // Reads a whole directory, as the server lists it (attributes not following
  // links).
  std::vector<NameEntry> readAll(const std::string& path);
  void removeTree(const std::string& path, int depth);

  std::unique_ptr<SshConnection> m_ssh;
  std::unique_ptr<SftpChannel> m_sftp;
};

}  // namespace pelarim::sftp
