// Parsers for FTP directory listings: MLSD facts, Unix "ls -l" lines and DOS
// lines. Each returns no entry for a line it cannot read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelarim::ftp {

struct ParsedEntry {
  std::string name;
  bool isDirectory = false;
  bool isLink = false;
  uint64_t size = 0;
  std::optional<int64_t> modified;
  std::optional<uint32_t> permissions;
};

enum class ListingFormat { Mlsd, List };

std::optional<ParsedEntry> parseMlsdLine(std::string_view line);
// now: seconds since the epoch, to place Unix dates that carry no year.
std::optional<ParsedEntry> parseUnixLine(std::string_view line, int64_t now);
std::optional<ParsedEntry> parseDosLine(std::string_view line);

// Splits data into lines (CRLF, or LF when the data holds no CRLF), parses
// each, and drops the entries for the directory itself and its parent. A
// name may keep a lone CR or LF: the caller decides about it. A LIST line is
// tried as Unix, then DOS.
std::vector<ParsedEntry> parseListing(std::string_view data, ListingFormat format, int64_t now);

}  // namespace pelarim::ftp
