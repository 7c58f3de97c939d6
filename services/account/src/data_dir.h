#pragma once

#include <filesystem>

namespace quorvanth::account {

// $XDG_DATA_HOME/quorvanth-account, or ~/.local/share/quorvanth-account when
// XDG_DATA_HOME is unset or not absolute (as the XDG base directory rules say).
std::filesystem::path defaultDataDir();

// Creates the directory when missing and narrows it to the owner (0700): it
// holds the account database and the service's private key.
void prepareDataDir(const std::filesystem::path& dir);

} // namespace quorvanth::account
