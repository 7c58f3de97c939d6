// The shell command that extracts an archive on the server. Every path is one
// single-quoted word, so no name can change what the command does.
#pragma once

#include <optional>
#include <string>

namespace pelarim::sftp {

struct ExtractCommand {
  std::string tool;     // the program that must exist on the server
  std::string command;  // run after checking for the tool
};

// Absent for a file name whose extension no tool here handles.
std::optional<ExtractCommand> extractCommandFor(const std::string& archivePath, const std::string& destination);

// Prints nothing and exits 0 when tool exists, exits 127 otherwise.
std::string toolCheckCommand(const std::string& tool);

}  // namespace pelarim::sftp
