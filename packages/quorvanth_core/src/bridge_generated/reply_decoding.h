#pragma once

#include <pelarim/reply_codec.hpp>

#include <cstddef>
#include <cstdint>

namespace quorvanth::bridge {

// Whether an operation declares `ApiError` as its error type.
enum class ErrorType
{
    apiError,
    none,
};

// The value of a success reply. Every other reply is raised: an error reply as
// `ApiError` (or, for an operation without an error type, as an
// EngineReplyError carrying the raw payload), an abnormal end as
// EngineAbnormalEnd, an unknown kind as EngineReplyError naming it, and a
// corrupt message as DecodeError.
pelarim::wire::Value successValue(const std::uint8_t* data, std::size_t size, ErrorType errors);

// Decodes one reply message with the operation's success decoder.
template <class Decode>
auto decodeReply(const std::uint8_t* data, std::size_t size, ErrorType errors, Decode&& decodeSuccess)
{
    return decodeSuccess(successValue(data, size, errors));
}

} // namespace quorvanth::bridge
