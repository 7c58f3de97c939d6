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

// Remote names and paths are bytes; the app speaks UTF-8. fromRemote keeps
// valid UTF-8 as it is and writes every other byte b (0x80-0xFF) as the
// private-use character U+EF00 + b; the bytes of a character that is itself
// in U+EF80-U+EFFF are written the same way, so toRemote, which turns each
// such character back into its byte, restores the exact name. Lossless for
// every byte string: toRemote(fromRemote(b)) == b.
std::string fromRemote(std::string_view bytes);
std::string toRemote(std::string_view text);

// Outside text made safe for a log line: valid UTF-8, control characters and
// bytes that are not UTF-8 written as \xNN.
std::string printable(std::string_view s);

// The text as one single-quoted shell word ('  ->  '\'').
std::string shellQuote(std::string_view s);

// A remote path as one shell word that cannot be read as an option.
std::string shellQuotePath(std::string_view path);

// The line that has the server run a POSIX shell script whatever the user's
// login shell is. sshd hands every command to that shell (bash, zsh, fish,
// tcsh, ...), which read quotes differently: fish takes \' inside single
// quotes as a quote, tcsh refuses a line break inside them. The login shell
// gets only the script in base64 and words that read the same in each; the
// script itself runs in /bin/sh, in place of the login shell (same pid, same
// process group, the channel's input and output).
std::string portableShellLine(std::string_view script);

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
