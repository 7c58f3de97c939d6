// The engine's operations on servers, each returning its encoded success
// reply or raising ApiError. Protocol work happens behind RemoteSession.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "remote/connection_params.hpp"
#include "runtime/runtime.hpp"

namespace pelarim {

class TransferControl;

namespace ops {

// Parses the protocol name; INVALID_ARGUMENT for an unknown one.
ConnectionParams makeParams(const std::string& host, uint16_t port, const std::string& protocol,
                            const std::string& username, const std::string& password,
                            std::optional<std::string> keyPath, std::optional<std::string> keyPassphrase);

// Every failure, a trust challenge included, is reported inside the result.
runtime::Message testConnection(const ConnectionParams& params);

runtime::Message getCurrentDirectory(const ConnectionParams& params);
runtime::Message listDirectory(const ConnectionParams& params, const std::string& path);
runtime::Message createDirectory(const ConnectionParams& params, const std::string& path);
runtime::Message deleteFile(const ConnectionParams& params, const std::string& path);
runtime::Message deleteDirectory(const ConnectionParams& params, const std::string& path);
runtime::Message renameItem(const ConnectionParams& params, const std::string& from, const std::string& to);
runtime::Message getRemoteFileSize(const ConnectionParams& params, const std::string& path);

// Untracked: both directions land under a temporary name beside the
// destination and replace it only when complete, so a failure leaves it as it
// was.
runtime::Message uploadFile(const ConnectionParams& params, const std::string& localPath, const std::string& remotePath);
runtime::Message downloadFile(const ConnectionParams& params, const std::string& remotePath, const std::string& localPath);

// Tracked: progress and cancel through control; resumeOffset as the app
// measured it. Returns the destination size from byte 0. A failure carries
// the bytes safely at the destination (ApiError::transferred). An upload
// goes through the temporary file "<name>.<transferId>.part" beside the
// target; a download writes localPath in place, strictly in order.
runtime::Message uploadFileTracked(const ConnectionParams& params, const std::string& localPath,
                                   const std::string& remotePath, uint64_t resumeOffset, const std::string& transferId,
                                   TransferControl& control);
runtime::Message downloadFileTracked(const ConnectionParams& params, const std::string& remotePath,
                                     const std::string& localPath, uint64_t resumeOffset, TransferControl& control);

runtime::Message extractArchive(const ConnectionParams& params, const std::string& archivePath,
                                const std::optional<std::string>& destination);
runtime::Message executeSshCommand(const ConnectionParams& params, const std::string& command);
// The same, ended on the server once stop turns true (CANCELLED).
runtime::Message executeSshCommand(const ConnectionParams& params, const std::string& command,
                                   const std::atomic<bool>& stop);

}  // namespace ops
}  // namespace pelarim
