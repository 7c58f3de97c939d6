#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanth::account {

// "2026-12-16T08:54:32.123456Z": UTC with microseconds, as the app's clients parse it.
std::string formatIsoTime(std::int64_t micros);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction (any number of digits,
// microseconds kept) and an optional "Z" or "+HH:MM"/"-HH:MM" offset; a time
// without an offset is taken as UTC. Anything else gives nothing.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

} // namespace quorvanth::account
