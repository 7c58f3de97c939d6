#pragma once

#include <pelarim/reply_codec.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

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

// Decodes one reply message with the operation's success decoder. A decoder
// that takes a PayloadReader reads a success payload in place; every other
// reply is raised as above.
template <class Decode>
auto decodeReply(const std::uint8_t* data, std::size_t size, ErrorType errors, Decode&& decodeSuccess)
{
    if constexpr (std::is_invocable_v<Decode, pelarim::wire::PayloadReader&>) {
        if (auto payload = pelarim::wire::successPayload(data, size)) {
            auto result = decodeSuccess(*payload);
            if (!payload->atEnd())
                throw pelarim::wire::DecodeError("reply has trailing bytes");
            return result;
        }
        successValue(data, size, errors);
        throw pelarim::wire::DecodeError("reply is no success"); // not reached: the line above raises
    } else {
        return decodeSuccess(successValue(data, size, errors));
    }
}

// What decodeReply gives with a decoder.
template <class Decode>
using DecodedType = decltype(decodeReply(static_cast<const std::uint8_t*>(nullptr), std::size_t{},
                                         ErrorType::none, std::declval<Decode&>()));

} // namespace quorvanth::bridge
