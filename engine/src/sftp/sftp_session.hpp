// A pooled SFTP connection: one SSH session with its SFTP channel. Commands
// run on further channels of the same session and need no SFTP: a session
// made for a command opens its SFTP channel only when a file operation needs it.
#pragma once

#include <atomic>

#include <exception>
#include <functional>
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

class ConnectionShare;
class UploadShare;
class DownloadShare;

class SftpSession : public RemoteSession {
public:
  // withSftp: the SFTP channel opens now, so a server without SFTP fails here.
  explicit SftpSession(const ConnectionParams& params, bool withSftp = true);
  ~SftpSession() override;

  std::string currentDirectory() override;
  std::vector<RemoteEntry> list(const std::string& path) override;
  void makeDirectory(const std::string& path) override;
  void removeFile(const std::string& path) override;
  void removeDirectoryTree(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  bool exists(const std::string& path) override;
  std::optional<uint64_t> fileSize(const std::string& path) override;
  std::optional<RemoteFileIdentity> identify(const std::string& path) override;
  std::string readRange(const std::string& path, uint64_t offset, uint32_t len) override;
  uint64_t download(const std::string& remotePath, uint64_t offset, uint64_t statedSize, LocalSink& sink,
                    TransferControl& control) override;
  uint64_t upload(const LocalSource& source, const std::string& remotePath, uint64_t offset,
                  std::optional<uint64_t> remoteSize, TransferControl& control) override;
  uint64_t uploadReplacing(const LocalSource& source, const std::string& remotePath, TransferControl& control,
                           std::string& temporary) override;
  uint64_t uploadThroughPart(const LocalSource& source, const std::string& remotePath, const std::string& partSuffix,
                             uint64_t resumeOffset, TransferControl& control) override;
  bool isUsable() const override;
  bool identityStillTrusted() const override;

  // Runs a command through an exec channel of its own and reads both outputs
  // to the end. A silent command is waited for as long as it runs. A command
  // killed by a signal answers 128 + the signal's number, as a shell does.
  // Once stop turns true the command's process group is sent SIGTERM and its
  // channel closed, so it does not run on, and the call fails CANCELLED.
  CommandResult execute(const std::string& command, const std::atomic<bool>* stop = nullptr);

private:
  // The SFTP channel, opened on first use.
  SftpChannel& sftp();

  struct Written {
    uint64_t acked = 0;  // the contiguous prefix the server acknowledged
    std::exception_ptr failure;
  };
  // Writes source from offset into the open handle with many requests in
  // flight. A lost connection propagates at once; any other failure stops the
  // sending and is returned once every owed reply has arrived. With
  // spreadPath (the open file's path, a regular file of this upload alone)
  // a large upload may add connections of its own writing to that file.
  Written writePipelined(const std::string& handle, const LocalSource& source, uint64_t offset,
                         TransferControl& control, const std::string& remotePath, const std::string& spreadPath);
  // Writes the ranges share hands out into handle until none are left or the
  // share failed; every failure is recorded in share (and a broken channel
  // also propagates). tick runs before each round.
  void pumpWrites(const std::string& handle, sftp::UploadShare& share, const std::string& remotePath,
                  const std::function<void()>& tick);
  // An extra connection's part of an upload to path, run on a thread of its
  // own: a pooled session for params opens the file and joins share.
  static void helpUpload(const std::shared_ptr<sftp::UploadShare>& share, const ConnectionParams& params,
                         const std::string& path, const std::string& remotePath);
  // Whether a download of remaining bytes may take more connections than this one.
  static bool spreadsDownload(uint64_t remaining);
  // Reads the open file remotePath from offset to size into sink over this
  // connection and the extra ones it asks for; closes handle.
  uint64_t downloadSpread(const std::string& handle, const std::string& remotePath, uint64_t offset, uint64_t size,
                          LocalSink& sink, TransferControl& control);
  // Reads the stripes share hands out into its sink until none are left or
  // the share failed, writing this connection's reads in their order. A
  // failure propagates (the caller records it in share). tick runs before
  // each round; only the first connection has one (and more in flight).
  void pumpReads(const std::string& handle, sftp::DownloadShare& share, const std::string& remotePath,
                 const std::function<void()>& tick);
  // An extra connection's part of a download, run on the engine's workers: a
  // pooled session for params opens the file and joins share.
  static void helpDownload(const std::shared_ptr<sftp::DownloadShare>& share, const ConnectionParams& params,
                           const std::string& remotePath);
  // What both helpers share: a pooled session for params opens path with
  // openFlags and, once it joined share, runs work on it. A failure before it
  // joined only costs the transfer this connection (logged after lostNote).
  static void joinShare(sftp::ConnectionShare& share, const ConnectionParams& params, const std::string& path,
                        uint32_t openFlags, const char* lostNote,
                        const std::function<void(SftpSession& session, const std::string& handle)>& work);
  // The file an upload to remotePath replaces (a link's target), described
  // in existing; a directory there is refused.
  std::string resolveTarget(const std::string& remotePath, std::optional<Attributes>& existing);
  static bool replaceable(const std::optional<Attributes>& existing);
  // Gives the complete temporary file temp (open as handle, closed here)
  // existing's mode and puts it in target's place. keepTemporary turns true
  // once target is gone, when temp may hold the only copy; temporary is
  // cleared then (the caller must not remove it).
  void putInPlace(std::string& handle, const std::string& temp, const std::string& target,
                  const std::optional<Attributes>& existing, bool& keepTemporary, std::string& temporary);
  // Reads a whole directory, as the server lists it (attributes not following
  // links), and hands each batch to take in the server's order while the next
  // ones are on their way. take must not use the SFTP channel.
  void readAll(const std::string& path, const std::function<void(std::vector<NameEntry>&)>& take);
  std::vector<NameEntry> readAll(const std::string& path);
  void removeTree(const std::string& path, int depth);

  std::unique_ptr<SshConnection> m_ssh;
  std::unique_ptr<SftpChannel> m_sftp;
};

}  // namespace pelarim::sftp
