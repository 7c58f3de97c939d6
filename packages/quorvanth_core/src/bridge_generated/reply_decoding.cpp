/*
 * Splits one reply message into a returned value or an exception. successValue decodes the
 * message, rejects unknown kinds, then hands back the success payload or throws according to the
 * reply kind and the operation's error type; describe renders payloads for the messages of
 * undecodable errors.
 */
#include "bridge_generated/reply_decoding.h"

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/record_decoders.h"

#include <string>

namespace quorvanth::bridge {

using pelarim::wire::ReplyKind;
using pelarim::wire::Value;

namespace {

// The payload as it came, for messages about replies the call cannot use.
std::string describe(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Null:
        return "null";
    case Value::Type::Bool:
        return v.asBool() ? "true" : "false";
    case Value::Type::Int:
        return std::to_string(v.asInt());
    case Value::Type::Text:
        return '"' + v.asText() + '"';
    case Value::Type::List: {
        std::string out = "[";
        for (const Value& item : v.asList()) {
            // Anything longer than the opening bracket means an item was already written, since
            // describe returns no empty string. A list of 1 and "a" becomes [1, "a"].
            if (out.size() > 1)
                out += ", ";
            out += describe(item);
        }
        return out + ']';
    }
    }
    return "?";
}

} // namespace

Value successValue(const std::uint8_t* data, std::size_t size, ErrorType errors)
{
    pelarim::wire::Reply reply = pelarim::wire::decodeReply(data, size);
    // This check precedes replyKind() so that the switch sees only kinds it can name.
    if (!reply.isKnownKind())
        throw EngineReplyError("The engine sent a reply of unknown kind " + std::to_string(reply.kind));
    switch (reply.replyKind()) {
    case ReplyKind::Success:
        // A member is not moved implicitly on return, so the explicit move avoids copying the
        // whole value tree.
        return std::move(reply.value);
    case ReplyKind::Error:
        if (errors == ErrorType::apiError)
            throw decode::apiError(reply.value);
        throw EngineReplyError("The engine sent an error reply that this operation cannot decode: " +
                               describe(reply.value));
    case ReplyKind::AbnormalEnd:
        throw EngineAbnormalEnd(reply.value.asText());
    }
    throw EngineReplyError("The engine sent a reply of unknown kind " + std::to_string(reply.kind));
}

} // namespace quorvanth::bridge
