// Drives libpelarim through its C ABI the way the app's binding does: texts
// through the engine's allocators, replies through a registered post function.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pelarim/pelarim.h>
#include <pelarim/reply_codec.hpp>

namespace pelarim::test {

struct Server {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  std::string protocol = "sftp";
  std::string user;
  std::string password;
  std::optional<std::string> keyPath;
  std::optional<std::string> passphrase;
};

struct Reply {
  wire::ReplyKind kind = wire::ReplyKind::AbnormalEnd;
  wire::Value value;

  bool ok() const { return kind == wire::ReplyKind::Success; }
  // For an error reply: [code, message, details, transferred].
  std::string code() const;
  std::string message() const;
  std::optional<std::string> details() const;
  // For an error reply of a tracked transfer: the bytes safely at the
  // destination.
  std::optional<uint64_t> transferred() const;
  // "kind code: message" for assertion output.
  std::string describe() const;
};

wire_cst_list_prim_u_8_strict* text(std::string_view s);
wire_cst_list_prim_u_8_strict* optText(const std::optional<std::string>& s);

class Engine {
public:
  // Registers the post function once per process.
  static Engine& instance();

  int64_t newPort();
  // Waits for the one reply of port; fails the test when none comes.
  Reply wait(int64_t port, std::chrono::seconds timeout = std::chrono::seconds(180));
  // Replies delivered to port so far (exactly-once checks).
  int deliveries(int64_t port);
  // Ports that received more than one reply in this process.
  std::vector<int64_t> duplicatedPorts();

  // Asynchronous operations: start returns the port, the plain form waits.
  int64_t startList(const Server& s, const std::string& path);
  int64_t startUpload(const Server& s, const std::string& local, const std::string& remote);
  int64_t startUploadTracked(const Server& s, const std::string& local, const std::string& remote,
                             uint64_t offset, const std::string& id);
  int64_t startDownloadTracked(const Server& s, const std::string& remote, const std::string& local,
                               uint64_t offset, const std::string& id);
  int64_t startExecute(const Server& s, const std::string& command);

  Reply testConnection(const Server& s);
  Reply testConnectionWithKey(const Server& s);
  Reply currentDirectory(const Server& s);
  Reply list(const Server& s, const std::string& path) { return wait(startList(s, path)); }
  Reply makeDirectory(const Server& s, const std::string& path);
  Reply deleteFile(const Server& s, const std::string& path);
  Reply deleteDirectory(const Server& s, const std::string& path);
  Reply rename(const Server& s, const std::string& from, const std::string& to);
  Reply upload(const Server& s, const std::string& local, const std::string& remote) {
    return wait(startUpload(s, local, remote));
  }
  Reply download(const Server& s, const std::string& remote, const std::string& local);
  Reply uploadTracked(const Server& s, const std::string& local, const std::string& remote, uint64_t offset,
                      const std::string& id) {
    return wait(startUploadTracked(s, local, remote, offset, id));
  }
  Reply downloadTracked(const Server& s, const std::string& remote, const std::string& local, uint64_t offset,
                        const std::string& id) {
    return wait(startDownloadTracked(s, remote, local, offset, id));
  }
  Reply remoteSize(const Server& s, const std::string& path);
  Reply extract(const Server& s, const std::string& archive, const std::optional<std::string>& destination);
  Reply execute(const Server& s, const std::string& command) { return wait(startExecute(s, command)); }

  Reply loadTrustedHosts(const std::vector<std::vector<std::string>>& hosts);  // {host, port, kind, fp}
  Reply trustHost(const std::string& host, uint16_t port, const std::string& kind, const std::string& fingerprint);
  Reply forgetTrustedHost(const std::string& host, uint16_t port, const std::string& kind);
  Reply clearTrustedHosts();

  // Synchronous operations, decoded and released.
  Reply transferProgress(const std::string& id);
  Reply isExtractSupported(const std::string& protocol);
  Reply setConnectionTimeout(uint32_t seconds);
  Reply cancelTransfer(const std::string& id);

private:
  Engine();
};

// Decodes one reply message (kind + value); fails on a malformed message.
Reply decode(const uint8_t* data, size_t len);

}  // namespace pelarim::test
