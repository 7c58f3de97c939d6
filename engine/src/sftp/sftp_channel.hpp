// SFTP version 3 over one libssh channel. Our own request layer, so reads and
// writes can both be pipelined and every wait is bounded and cancellable.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libssh/libssh.h>

namespace pelarim::sftp {

namespace fx {
inline constexpr uint8_t kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7,
                         kFstat = 8, kSetstat = 9, kFsetstat = 10, kOpendir = 11, kReaddir = 12, kRemove = 13,
                         kMkdir = 14, kRmdir = 15, kRealpath = 16, kStat = 17, kRename = 18, kStatus = 101,
                         kHandle = 102, kData = 103, kName = 104, kAttrs = 105, kExtended = 200,
                         kExtendedReply = 201;
inline constexpr uint32_t kOpenRead = 0x01, kOpenWrite = 0x02, kOpenCreate = 0x08, kOpenTruncate = 0x10,
                          kOpenExclusive = 0x20;
inline constexpr uint32_t kStatusOk = 0, kStatusEof = 1, kStatusNoSuchFile = 2, kStatusPermissionDenied = 3;
inline constexpr uint32_t kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4, kAttrTimes = 0x8,
                          kAttrExtended = 0x80000000u;
}  // namespace fx

struct Attributes {
  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t permissions = 0;
  uint32_t mtime = 0;

  bool has(uint32_t flag) const { return (flags & flag) != 0; }
  uint32_t fileType() const { return permissions & 0170000u; }
  bool isDirectory() const { return has(fx::kAttrPermissions) && fileType() == 0040000u; }
  bool isLink() const { return has(fx::kAttrPermissions) && fileType() == 0120000u; }
};

struct NameEntry {
  std::string name;
  Attributes attrs;
};

// Reads the fields of one packet body; a field beyond the body is a protocol
// error.
class PacketReader {
public:
  PacketReader() = default;
  PacketReader(const uint8_t* data, size_t len) : m_data(data), m_len(len) {}
  uint8_t u8();
  uint32_t u32();
  uint64_t u64();
  std::string_view string();
  Attributes attributes();
  size_t remaining() const { return m_len - m_pos; }

private:
  void need(size_t n) const;
  const uint8_t* m_data = nullptr;
  size_t m_len = 0;
  size_t m_pos = 0;
};

class SftpChannel {
public:
  // Opens the subsystem and negotiates version 3. replyTimeout bounds every
  // wait for a reply.
  SftpChannel(ssh_session session, std::chrono::milliseconds replyTimeout);
  SftpChannel(const SftpChannel&) = delete;
  SftpChannel& operator=(const SftpChannel&) = delete;
  ~SftpChannel();

  bool isUsable() const;
  // After an interrupted exchange the request/reply stream is out of step:
  // the channel must not be reused.
  void markBroken() { m_broken = true; }

  std::string realpath(const std::string& path);
  // Absent when there is no such file.
  std::optional<Attributes> stat(const std::string& path, bool followLinks);
  Attributes fstat(const std::string& handle, const std::string& path);
  // permissions: the mode of a file the open creates (the server's default
  // when absent).
  std::string open(const std::string& path, uint32_t flags, std::optional<uint32_t> permissions = std::nullopt);
  void close(const std::string& handle);
  // For cleanup while another failure propagates: closes handle when the
  // channel still works, and ignores a failure to close.
  void closeAfterFailure(const std::string& handle);
  std::string openDirectory(const std::string& path);
  // Appends the entries of a NAME reply to a READDIR.
  static void readNames(PacketReader& body, std::vector<NameEntry>& out);
  void makeDirectory(const std::string& path);
  void removeDirectory(const std::string& path);
  void remove(const std::string& path);
  void rename(const std::string& from, const std::string& to);
  void truncate(const std::string& handle, uint64_t size);
  void setPermissions(const std::string& handle, uint32_t permissions);

  // Extensions the server announced (name -> version data).
  bool hasExtension(const std::string& name) const { return m_extensions.count(name) != 0; }
  // posix-rename@openssh.com: replaces an existing destination atomically.
  void posixRename(const std::string& from, const std::string& to);
  // fsync@openssh.com: the file's data reaches the server's disk.
  void fsync(const std::string& handle);

  // Pipelining: send requests, then collect replies in any order.
  uint32_t sendRead(const std::string& handle, uint64_t offset, uint32_t len);
  uint32_t sendReadDirectory(const std::string& handle);
  uint32_t sendClose(const std::string& handle);
  uint32_t sendWrite(const std::string& handle, uint64_t offset, const uint8_t* data, uint32_t len);
  struct Reply {
    uint8_t type = 0;
    uint32_t id = 0;
    PacketReader body;  // valid until the next receive()
  };
  // during names the work in the message of a closed connection.
  Reply receive(const char* during = "waiting for a reply");
  // The replies to id are dropped when they come: requests whose answers no
  // longer matter need not be waited for.
  void ignoreReply(uint32_t id) { m_ignored.push_back(id); }
  // Raises the ApiError a STATUS body stands for (unless it is OK).
  [[noreturn]] static void throwStatus(PacketReader& body, const std::string& what);

  // Whether a write request of dataLength bytes fits the server's window now,
  // so sending it cannot wait.
  bool canSendNow(size_t dataLength) const;

  uint32_t maxReadLength() const { return m_maxRead; }
  uint32_t maxWriteLength() const { return m_maxWrite; }

private:
  class Packet;
  uint32_t send(Packet& packet);
  void writeAll(const uint8_t* data, size_t len);
  Reply request(Packet& packet, const std::string& what);
  void expectStatusOk(Packet& packet, const std::string& what);
  std::string expectHandle(Packet& packet, const std::string& what);
  void ensure(size_t n, const char* during);
  // Waits for more bytes, up to the time-out.
  void fill(size_t wanted, const char* during);
  // Reads what arrives within sliceMs; a closed channel raises ConnectionLost.
  size_t readAvailable(int sliceMs, const char* during);
  void compact(size_t wanted);
  Reply receiveNext(const char* during);
  std::string closedMessage(const char* during) const;
  void negotiate();
  void queryLimits();

  ssh_session m_session;
  ssh_channel m_channel = nullptr;
  std::chrono::milliseconds m_timeout;
  // Not zero-filled: only the pages that data reaches count towards memory.
  std::unique_ptr<uint8_t[]> m_in;
  size_t m_capacity = 0;
  size_t m_inStart = 0;
  size_t m_inEnd = 0;
  uint32_t m_nextId = 1;
  std::vector<uint32_t> m_ignored;
  bool m_broken = false;
  std::map<std::string, std::string> m_extensions;
  uint32_t m_maxRead = 32768;
  uint32_t m_maxWrite = 32768;
};

}  // namespace pelarim::sftp
