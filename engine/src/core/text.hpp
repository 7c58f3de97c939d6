// Small text helpers shared by the protocols.
#pragma once

#include <string>
#include <string_view>

namespace pelarim::text {

// Lower-cases ASCII letters only: host names compare this way.
std::string asciiLower(std::string_view s);

// Replaces every invalid UTF-8 sequence with U+FFFD: server texts reach the
// app as UTF-8 and a strict decoder there must not fail on them.
std::string sanitizeUtf8(std::string_view s);

// Outside text made safe for a log line: valid UTF-8, control characters
// written as \xNN.
std::string printable(std::string_view s);

// The text as one single-quoted shell word ('  ->  '\'').
std::string shellQuote(std::string_view s);

// A remote path as one shell word that cannot be read as an option.
std::string shellQuotePath(std::string_view path);

// A listed name the app may join to its directory: not empty, not "." or
// "..", without "/" or NUL.
bool isSafeEntryName(std::string_view name);

bool containsLineBreakOrNul(std::string_view s);

// dir + "/" + name without doubling the separator.
std::string joinRemote(std::string_view dir, std::string_view name);

// The last component of a remote path ("" for "/").
std::string baseName(std::string_view path);

// Everything before the last component ("/" for "/a", "." for "a").
std::string parentDirectory(std::string_view path);

bool endsWith(std::string_view s, std::string_view suffix);

// A fresh, unguessable hidden name in path's own directory, for a file that
// replaces path once complete: ".<name>.qv-<16 hex>.part" (a long name is
// shortened so the result stays a valid file name). Empty when path does not
// end in a file name ("", "dir/", ".", "..").
std::string temporarySibling(std::string_view path);

}  // namespace pelarim::text
