/*
 * Encodes replies, decodes the bytes and compares the result, then hands decodeReply byte
 * sequences that are cut, extended or built by hand. A message starts with the format version and
 * the reply kind, followed by a tagged value. Success carries the given value, an error a record
 * of four fields, an abnormal end a text. Malformed bytes, wrong record lengths and wrong value
 * types all surface as DecodeError, while an unknown reply kind decodes normally.
 */
#include <gtest/gtest.h>

#include <pelarim/reply_codec.hpp>

namespace wire = pelarim::wire;

TEST(ReplyCodec, RoundTripsEveryValueKindInsideARecord)
{
    // Includes the values that are easily lost on the way: non-ASCII text, empty text, an empty
    // list, null and a negative integer.
    const wire::Value record = wire::Value::list({
        wire::Value::text("name with ü"),
        wire::Value::boolean(true),
        wire::Value::boolean(false),
        wire::Value::null(),
        wire::Value::integer(-5),
        wire::Value::u64(1ull << 63),
        wire::Value::text(""),
        wire::Value::list({}),
    });
    const auto bytes = wire::encodeSuccess(record);
    const auto reply = wire::decodeReply(bytes.data(), bytes.size());
    ASSERT_TRUE(reply.isKnownKind());
    EXPECT_EQ(reply.replyKind(), wire::ReplyKind::Success);
    EXPECT_EQ(reply.value, record);
    // 2^63 travels as the int with only the top bit set and reads back unsigned.
    EXPECT_EQ(reply.value.asList()[5].asU64(), 9223372036854775808ull);
}

TEST(ReplyCodec, ErrorAndAbnormalEndCarryTheirPayloads)
{
    auto bytes = wire::encodeError("HOST_KEY_UNKNOWN", "unknown", std::string("{\"host\":\"h\"}"));
    auto reply = wire::decodeReply(bytes.data(), bytes.size());
    EXPECT_EQ(reply.replyKind(), wire::ReplyKind::Error);
    const auto& fields = wire::expectRecord(reply.value, 4);
    EXPECT_EQ(fields[0].asText(), "HOST_KEY_UNKNOWN");
    EXPECT_EQ(fields[2].asOptText(), "{\"host\":\"h\"}");

    // No byte count was passed to encodeError, so the fourth field must read as absent and not as
    // 0.
    EXPECT_FALSE(fields[3].asOptU64().has_value());

    // A failed tracked transfer counts the bytes at its destination.
    bytes = wire::encodeError("DISK_FULL", "m", std::nullopt, 5'000'000'000ull);
    reply = wire::decodeReply(bytes.data(), bytes.size());
    EXPECT_FALSE(wire::expectRecord(reply.value, 4)[2].asOptText().has_value());
    // Five thousand million does not fit in 32 bits, so a count narrowed on the way would show
    // here.
    EXPECT_EQ(wire::expectRecord(reply.value, 4)[3].asOptU64(), 5'000'000'000ull);

    bytes = wire::encodeAbnormalEnd("boom");
    reply = wire::decodeReply(bytes.data(), bytes.size());
    EXPECT_EQ(reply.replyKind(), wire::ReplyKind::AbnormalEnd);
    EXPECT_EQ(reply.value.asText(), "boom");
}

TEST(ReplyCodec, RecordLengthAndTypeErrorsAreReported)
{
    // The length must match exactly: one item more is as wrong as one less.
    for (const size_t length : {size_t{0}, size_t{5}, size_t{7}, size_t{12}}) {
        SCOPED_TRACE(length);
        const auto record = wire::Value::list(std::vector<wire::Value>(length));
        // Caught by hand instead of with EXPECT_THROW because the message text is compared too.
        // ADD_FAILURE does not throw, so the handler cannot swallow it.
        try {
            wire::expectRecord(record, 6);
            ADD_FAILURE() << "no error";
        } catch (const wire::DecodeError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "unexpected arr length: expect 6 but see " + std::to_string(length));
        }
    }
    EXPECT_EQ(wire::expectRecord(wire::Value::list(std::vector<wire::Value>(6)), 6).size(), 6u);
    // Neither mismatch is converted: an integer does not read as text, and a text does not pass as
    // a record of one.
    EXPECT_THROW(wire::Value::integer(1).asText(), wire::DecodeError);
    EXPECT_THROW(wire::expectRecord(wire::Value::text("x"), 1), wire::DecodeError);
}

TEST(ReplyCodec, MalformedMessagesFailInsteadOfReadingPastTheEnd)
{
    const auto good =
        wire::encodeSuccess(wire::Value::list({wire::Value::text("abcdef"), wire::Value::integer(7)}));
    // Every truncation of a valid message is refused.
    for (size_t len = 0; len < good.size(); ++len) {
        // Starts at length 0, so an empty message has to throw as well.
        EXPECT_THROW(wire::decodeReply(good.data(), len), wire::DecodeError) << "length " << len;
    }
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // One spare byte after a complete value is enough for refusal.
    EXPECT_THROW(wire::decodeReply(trailing.data(), trailing.size()), wire::DecodeError);
    // A list count far beyond the data must not allocate or read on.
    const std::vector<uint8_t> hugeList = {wire::kFormatVersion, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF};
    // The four count bytes announce 4294967295 items, and not one follows.
    EXPECT_THROW(wire::decodeReply(hugeList.data(), hugeList.size()), wire::DecodeError);
    const std::vector<uint8_t> badTag = {wire::kFormatVersion, 0, 9};
    // Same version and kind as the list above, so the refusal has to come from value tag 9.
    EXPECT_THROW(wire::decodeReply(badTag.data(), badTag.size()), wire::DecodeError);
    const std::vector<uint8_t> otherVersion = {static_cast<uint8_t>(wire::kFormatVersion + 1), 0, 0};
    EXPECT_THROW(wire::decodeReply(otherVersion.data(), otherVersion.size()), wire::DecodeError);
}

TEST(ReplyCodec, UnknownReplyKindIsKeptForTheCallerToName)
{
    const std::vector<uint8_t> message = {wire::kFormatVersion, 7, 0};
    const auto reply = wire::decodeReply(message.data(), message.size());
    // Kind 7 has no name in ReplyKind, yet decoding must not throw: the raw byte stays readable in
    // kind, and callers check isKnownKind before they rely on replyKind.
    EXPECT_FALSE(reply.isKnownKind());
    EXPECT_EQ(reply.kind, 7);
}
