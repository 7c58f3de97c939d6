// Where and as whom an operation connects; the app sends these with every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelarim {

enum class Protocol { Sftp, Ftps, Ftp };

std::optional<Protocol> parseProtocol(std::string_view name);
const char* protocolName(Protocol protocol);

struct ConnectionParams {
  Protocol protocol = Protocol::Sftp;
  std::string host;
  uint16_t port = 0;
  std::string username;
  std::string password;
  std::optional<std::string> keyPath;
  std::optional<std::string> keyPassphrase;

  // Identifies pooled connections that may serve these parameters; the
  // credentials enter only as a digest.
  std::string poolKey() const;
  // "user@host:port" for messages.
  std::string where() const;
};

}  // namespace pelarim
