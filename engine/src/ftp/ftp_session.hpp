// A pooled FTP or explicit-FTPS connection: one curl handle, driven through
// its own multi handle, whose control connection curl keeps open between calls.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp/list_parser.hpp"
#include "ftp/tls_identity.hpp"
#include "remote/connection_params.hpp"
#include "remote/remote_session.hpp"

namespace pelarim::ftp {

class FtpSession : public RemoteSession {
public:
  // Connects and logs in; for FTPS the certificate is checked first.
  explicit FtpSession(const ConnectionParams& params);
  ~FtpSession() override;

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
  bool isUsable() const override { return !m_broken; }
  bool identityStillTrusted() const override { return m_tls.identityStillTrusted(); }

private:
  struct Exchange;
  void configure();
  // Resets the per-request options and points the handle at url.
  void prepare(Exchange& exchange, const std::string& url);
  // Runs the request; raises the ApiError for any failure.
  void perform(Exchange& exchange, const std::string& what);
  // Drives the request to its end; the result curl_easy_perform would give.
  CURLcode drive(Exchange& exchange);
  static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int closeSocket(void* self, curl_socket_t fd);
  // After an upload's data connection failed: whether the server ended the
  // transfer on the control connection, and its reply where legible.
  void awaitFinalReply(Exchange& exchange);
  // responses: the server's reply lines, also when a command failed.
  void runCommands(const std::vector<std::string>& commands, const std::string& what,
                   std::vector<std::string>* responses = nullptr);
  // linkAware: LIST even when MLSD works, since MLSD servers may describe a
  // link by its target and a deletion walk must not follow links.
  std::vector<ParsedEntry> fetchListing(const std::string& path, bool linkAware = false);
  void removeTree(const std::string& path, int depth);
  // The entry of path in its directory's link-aware listing; absent when not
  // listed or the directory cannot be listed.
  std::optional<ParsedEntry> describe(const std::string& path);
  // Gives the complete temporary file temp existing's mode, where the server
  // allows it, and renames it to remotePath. A failure before remotePath is
  // gone discards temporary (when set); after, the temporary file is kept.
  void putInPlace(const std::string& temp, const std::string& remotePath, const std::optional<ParsedEntry>& existing,
                  std::string& temporary);
  // Removes a temporary file after a failure, when possible.
  void discardTemporary(std::string& temporary);
  std::string rootUrl() const;
  std::string fileUrl(const std::string& path) const;
  std::string directoryUrl(const std::string& path) const;
  static void checkPath(const std::string& path);

  ConnectionParams m_params;
  CURL* m_curl = nullptr;
  CURLM* m_multi = nullptr;
  // This handle's open sockets, oldest first: the control connection, then
  // the data connection of a running request.
  std::vector<curl_socket_t> m_sockets;
  TlsIdentityCheck m_tls;
  bool m_broken = false;
  // The request being driven, for the socket callbacks.
  Exchange* m_running = nullptr;
  // The listing commands this server answered last: MLSD until it refuses,
  // and the LIST form for link-aware listings.
  size_t m_listCommand = 0;
  size_t m_linkAwareListCommand = 1;
  bool m_askedForModes = false;
};

}  // namespace pelarim::ftp
