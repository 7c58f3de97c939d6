// The failure an operation reports to the app: a machine code, a message for
// people, and the JSON details of a trust challenge.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pelarim {

namespace code {
inline constexpr const char* kHostKeyUnknown = "HOST_KEY_UNKNOWN";
inline constexpr const char* kHostKeyMismatch = "HOST_KEY_MISMATCH";
inline constexpr const char* kCertUntrusted = "CERT_UNTRUSTED";
inline constexpr const char* kCertMismatch = "CERT_MISMATCH";
inline constexpr const char* kNotSupported = "NOT_SUPPORTED";
inline constexpr const char* kCancelled = "CANCELLED";
inline constexpr const char* kAuthFailed = "AUTH_FAILED";
inline constexpr const char* kConnectionFailed = "CONNECTION_FAILED";
inline constexpr const char* kTimeout = "TIMEOUT";
inline constexpr const char* kNotFound = "NOT_FOUND";
inline constexpr const char* kPermissionDenied = "PERMISSION_DENIED";
inline constexpr const char* kAlreadyExists = "ALREADY_EXISTS";
inline constexpr const char* kRemoteError = "REMOTE_ERROR";
inline constexpr const char* kLocalIoError = "LOCAL_IO_ERROR";
inline constexpr const char* kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr const char* kProtocolError = "PROTOCOL_ERROR";
inline constexpr const char* kToolMissing = "TOOL_MISSING";
inline constexpr const char* kOutputTooLarge = "OUTPUT_TOO_LARGE";
// A download ended short of the size the server stated for the file.
inline constexpr const char* kTruncated = "TRUNCATED";
// No room left at the destination (local ENOSPC/EDQUOT, a server that says so).
inline constexpr const char* kDiskFull = "DISK_FULL";
}  // namespace code

class ApiError : public std::runtime_error {
public:
  ApiError(std::string code, std::string message, std::optional<std::string> details = std::nullopt)
      : std::runtime_error(message), m_code(std::move(code)), m_message(std::move(message)),
        m_details(std::move(details)) {}

  const std::string& code() const { return m_code; }
  const std::string& message() const { return m_message; }
  const std::optional<std::string>& details() const { return m_details; }
  bool isTrustChallenge() const { return m_details.has_value(); }
  // Bytes safely at a tracked transfer's destination when it failed.
  const std::optional<uint64_t>& transferred() const { return m_transferred; }
  void setTransferred(uint64_t bytes) { m_transferred = bytes; }

private:
  std::string m_code;
  std::string m_message;
  std::optional<std::string> m_details;
  std::optional<uint64_t> m_transferred;
};

// The server refused a write into an upload's file (a full disk, mostly):
// what it holds is of no use to a resume, so its temporary file goes.
class WriteRefused : public ApiError {
public:
  using ApiError::ApiError;
};

// The connection broke under a call: the caller may retry once on a fresh
// connection when the broken one came from the pool.
class ConnectionLost : public ApiError {
public:
  explicit ConnectionLost(std::string message) : ApiError(code::kConnectionFailed, std::move(message)) {}
};

}  // namespace pelarim
