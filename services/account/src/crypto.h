#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanth::account {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t count);
Bytes sha256(std::string_view data);
bool constantTimeEquals(const Bytes& a, const Bytes& b);

std::string base64Encode(const Bytes& data);
// Standard alphabet with padding; whitespace or any other character fails.
std::optional<Bytes> base64Decode(std::string_view text);
// URL-safe alphabet without padding: the form of the tokens we hand out.
std::string base64UrlEncode(const Bytes& data);

// A random version-4 UUID in its canonical 36-character form.
std::string newUuid();

} // namespace quorvanth::account
