#pragma once

#include "crypto.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvanth::account {

// Member order is kept, so records are stored and served as the client wrote them.
using Json = nlohmann::ordered_json;

// A refusal that goes back to the client as {"success": false, "error": ...}
// with its HTTP status; retryAfterSeconds adds the Retry-After header.
class ApiError : public std::runtime_error
{
public:
    ApiError(int status, const std::string& message, std::int64_t retryAfterSeconds = 0)
        : std::runtime_error(message), m_status(status), m_retryAfter(retryAfterSeconds)
    {
    }
    int status() const { return m_status; }
    std::int64_t retryAfterSeconds() const { return m_retryAfter; }

private:
    int m_status;
    std::int64_t m_retryAfter;
};

// Deeper JSON is refused before it is parsed: nothing this API takes nests
// more than a few levels, and recursion over hostile nesting must not reach
// the stack's end.
constexpr int kMaxJsonDepth = 32;

// The body as a JSON object, or ApiError 400 for malformed text, nesting past
// kMaxJsonDepth or a value that is not an object, and 413 for an object or
// array with more members than any request has (checked before the body is
// parsed, so its cost stays linear in its size).
Json parseJsonObject(const std::string& body);

// Typed members; a missing member, null or a wrong type is ApiError 400 naming the member.
std::string requireString(const Json& object, const char* key, std::size_t maxBytes);
std::optional<std::string> optionalString(const Json& object, const char* key, std::size_t maxBytes);
const Json& requireArray(const Json& object, const char* key);
// A base64 text (standard alphabet, padded) of exactly `bytes` bytes.
Bytes requireBase64(const Json& object, const char* key, std::size_t bytes);

// Checks an e-mail address and gives it in the form accounts are keyed by
// (ASCII letters lower-cased). Control characters, spaces and ,;"()<> are
// refused: the address ends up in a mail header.
std::string requireEmail(const Json& object, const char* key = "email");

} // namespace quorvanth::account
