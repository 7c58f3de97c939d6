/*
 * Checks how wire values become the binding's records and errors. Payloads are built as Value
 * trees and decoded, either directly or after being encoded into reply bytes, and the outcome is
 * compared as text so that successes and failures share one table. Listings go through two
 * decoders that must agree even on their failure messages. The remaining tests cover the text,
 * equality and hashing of errors and records, and the conversion of large counts.
 */
#include "bridge_generated/engine_errors.h"
#include "bridge_generated/record_decoders.h"
#include "bridge_generated/reply_decoding.h"

#include <QSet>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace quorvanth::bridge {
namespace {

using pelarim::wire::Value;

// A record travels as a plain list whose fields are known only by position, so the order of the
// values in the tables below matters.
Value entry(std::vector<Value> fields)
{
    return Value::list(std::move(fields));
}

// Shows an absent value as "null" so that it stays distinct from 0 or an empty text in the
// expected strings.
template <class T> QString optional(const std::optional<T>& v)
{
    if (!v)
        return QStringLiteral("null");
    if constexpr (std::is_same_v<T, QString>)
        return *v;
    else
        return QString::number(*v);
}

TEST(RecordDecoding, PayloadsDecodePositionallyOrFailWithTheirReason)
{
    // The expected text is either the decoded record or the message of the DecodeError, depending
    // on the payload.
    struct Case
    {
        const char* label;
        Value payload;
        std::function<QString(const Value&)> decode;
        QString expected;
    };
    const auto fileEntry = [](const Value& v) { return decode::apiFileEntry(v).toString(); };
    const auto testResult = [](const Value& v) {
        const ConnectionTestResult r = decode::connectionTestResult(v);
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(r.success ? "true" : "false", r.message, optional(r.latencyMs), optional(r.code),
                 optional(r.details));
    };
    const auto command = [](const Value& v) {
        const SshCommandResult r = decode::sshCommandResult(v);
        return QStringLiteral("%1|%2|%3").arg(QString::number(r.exitCode), r.stdout, r.stderr);
    };
    // Shows transferred/total (acknowledged). The record may have two or three items. With two,
    // the acknowledged count takes the transferred one: 1048576 and 3145728 give "1048576/3145728
    // (1048576)". With four, the failure names 3 as the expected length.
    const auto progress = [](const Value& v) {
        const auto p = decode::optTransferProgress(v);
        return p ? QStringLiteral("%1/%2 (%3)")
                       .arg(p->bytesTransferred)
                       .arg(p->totalBytes)
                       .arg(p->bytesAcknowledged)
                 : QStringLiteral("none");
    };
    const auto extract = [](const Value& v) {
        const ExtractResult r = decode::extractResult(v);
        return QStringLiteral("%1|%2|%3").arg(r.success ? "true" : "false", r.message, r.info);
    };
    const auto size = [](const Value& v) { return optional(decode::optU64(v)); };
    // Shows only the number of entries, so the case of two entries expects "2".
    const auto listing = [](const Value& v) { return QString::number(decode::apiFileEntryList(v).size()); };
    // Three fields are accepted as well as four, so only the case with five fails, and its message
    // names 4 as the expected length.
    const auto error = [](const Value& v) { return decode::apiError(v).toString(); };

    // The smallest signed 64-bit integer has just the top bit set. Sizes are unsigned, so the same
    // bits must come out as 2^63 = 9223372036854775808 and not as a negative number.
    const Value topBit = Value::integer(std::numeric_limits<std::int64_t>::min());
    // Permissions appear in decimal: octal 0755 is 7*64 + 5*8 + 5 = 493. The value 1ll << 32 is
    // 4294967296, the first one that no longer fits 32 bits, and must be refused rather than cut
    // down to 0.
    const Case cases[] = {
        {"entry with absent time and bits",
         entry({Value::text("a.txt"), Value::text("/a.txt"), Value::boolean(false), Value::integer(10),
                Value::null(), Value::null()}),
         fileEntry,
         "ApiFileEntry(name: a.txt, path: /a.txt, isDirectory: false, size: 10, modified: null, permissions: "
         "null)"},
        {"entry with every field",
         entry({Value::text("d"), Value::text("/d"), Value::boolean(true), topBit, Value::integer(-5),
                Value::integer(0755)}),
         fileEntry,
         "ApiFileEntry(name: d, path: /d, isDirectory: true, size: 9223372036854775808, modified: -5, "
         "permissions: 493)"},
        {"entry of five items",
         entry(
             {Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1), Value::null()}),
         fileEntry, "unexpected arr length: expect 6 but see 5"},
        // Too long fails as surely as too short: a record of another shape.
        {"entry of seven items",
         entry({Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1), Value::null(),
                Value::null(), Value::null()}),
         fileEntry, "unexpected arr length: expect 6 but see 7"},
        {"result of six items",
         entry({Value::boolean(true), Value::text("ok"), Value::integer(12), Value::null(), Value::null(),
                Value::null()}),
         testResult, "unexpected arr length: expect 5 but see 6"},
        {"command of four items",
         entry({Value::integer(0), Value::text(""), Value::text(""), Value::text("")}), command,
         "unexpected arr length: expect 3 but see 4"},
        {"extraction of four items",
         entry({Value::boolean(true), Value::text("ok"), Value::text(""), Value::null()}), extract,
         "unexpected arr length: expect 3 but see 4"},
        {"progress of four items",
         entry({Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4)}), progress,
         "unexpected arr length: expect 3 but see 4"},
        {"error of five items",
         entry({Value::text("NOT_FOUND"), Value::text("gone"), Value::null(), Value::null(), Value::null()}),
         error, "unexpected arr length: expect 4 but see 5"},
        {"entry with a text for its flag",
         entry({Value::text("a"), Value::text("/a"), Value::text("no"), Value::integer(1), Value::null(),
                Value::null()}),
         fileEntry, "type error: expected bool, found text"},
        {"entry with bits beyond 32",
         entry({Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1), Value::null(),
                Value::integer(1ll << 32)}),
         fileEntry, "type error: expected u32, found 4294967296"},
        {"listing that is not a list", Value::text("x"), listing, "type error: expected list, found text"},
        {"listing of two",
         Value::list({entry({Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1),
                             Value::null(), Value::null()}),
                      entry({Value::text("b"), Value::text("/b"), Value::boolean(false), Value::integer(2),
                             Value::null(), Value::null()})}),
         listing, "2"},
        {"challenge result",
         entry({Value::boolean(false), Value::text("Unknown host key"), Value::null(),
                Value::text("HOST_KEY_UNKNOWN"), Value::text("{}")}),
         testResult, "false|Unknown host key|null|HOST_KEY_UNKNOWN|{}"},
        {"successful result",
         entry({Value::boolean(true), Value::text("ok"), Value::integer(12), Value::null(), Value::null()}),
         testResult, "true|ok|12|null|null"},
        {"command", entry({Value::integer(127), Value::text(""), Value::text("not found")}), command,
         "127||not found"},
        {"exit status beyond 32 bits", entry({Value::integer(1ll << 32), Value::text(""), Value::text("")}),
         command, "type error: expected i32, found 4294967296"},
        {"extraction of two items", entry({Value::boolean(true), Value::text("ok")}), extract,
         "unexpected arr length: expect 3 but see 2"},
        {"extraction", entry({Value::boolean(false), Value::text("no unzip"), Value::text("")}), extract,
         "false|no unzip|"},
        {"no progress", Value::null(), progress, "none"},
        {"progress of an engine before the acknowledged count",
         entry({Value::integer(1048576), Value::integer(3145728)}), progress, "1048576/3145728 (1048576)"},
        {"progress with ranges beyond the prefix",
         entry({Value::integer(1048576), Value::integer(3145728), Value::integer(2097152)}), progress,
         "1048576/3145728 (2097152)"},
        {"absent size", Value::null(), size, "null"},
        {"size 2^63", topBit, size, "9223372036854775808"},
        {"error without details", entry({Value::text("NOT_FOUND"), Value::text("gone"), Value::null()}),
         error, "gone (NOT_FOUND)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QString outcome;
        // Only DecodeError is turned into text; any other exception escapes and fails the test.
        try {
            outcome = c.decode(c.payload);
        } catch (const DecodeError& e) {
            outcome = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(outcome, c.expected);
    }
}

// Listings are read in place from the reply; the result, or the failure,
// must be what decoding the Value tree gives.
TEST(RecordDecoding, ListingsReadInPlaceMatchTheValueDecoder)
{
    using pelarim::wire::Writer;
    // Builds an entry with a fixed path and lets each case choose the other five fields, so that a
    // case can put a wrong type in a single position.
    const auto file = [](Value name, Value flag, Value size, Value modified, Value permissions) {
        return entry({std::move(name), Value::text("/d/x"), std::move(flag), std::move(size),
                      std::move(modified), std::move(permissions)});
    };
    const Value topBit = Value::integer(std::numeric_limits<std::int64_t>::min());
    // Two payloads are valid and the others each break one rule. The valid entries include a name
    // with multi-byte UTF-8, a size with the top bit set, a negative time, and fields that are
    // absent.
    const std::pair<const char*, Value> payloads[] = {
        {"empty", Value::list({})},
        {"every field and none",
         Value::list(
             {file(Value::text("a"), Value::boolean(true), topBit, Value::integer(-5), Value::integer(0755)),
              file(Value::text("caf\xC3\xA9 \xEE\xBF\xBF"), Value::boolean(false), Value::integer(0),
                   Value::null(), Value::null())})},
        {"not a list", Value::text("x")},
        {"entry not a list", Value::list({Value::integer(1)})},
        {"entry of five items",
         Value::list({entry({Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1),
                             Value::null()})})},
        {"entry of seven items",
         Value::list({entry({Value::text("a"), Value::text("/a"), Value::boolean(false), Value::integer(1),
                             Value::null(), Value::null(), Value::null()})})},
        {"name not a text", Value::list({file(Value::integer(1), Value::boolean(false), Value::integer(1),
                                              Value::null(), Value::null())})},
        {"flag a text", Value::list({file(Value::text("a"), Value::text("no"), Value::integer(1),
                                          Value::null(), Value::null())})},
        {"flag null", Value::list({file(Value::text("a"), Value::null(), Value::integer(1), Value::null(),
                                        Value::null())})},
        {"size null", Value::list({file(Value::text("a"), Value::boolean(true), Value::null(), Value::null(),
                                        Value::null())})},
        {"time a text", Value::list({file(Value::text("a"), Value::boolean(true), Value::integer(1),
                                          Value::text("t"), Value::null())})},
        {"bits beyond 32", Value::list({file(Value::text("a"), Value::boolean(true), Value::integer(1),
                                             Value::null(), Value::integer(1ll << 32))})},
        {"negative bits", Value::list({file(Value::text("a"), Value::boolean(true), Value::integer(1),
                                            Value::null(), Value::integer(-1))})},
    };
    // Renders either all entries, one per line, or the failure behind a fixed prefix. The prefix
    // lets the checks below tell a failure from a listing and also makes the messages comparable.
    // An empty listing gives an empty string.
    const auto outcome = [](const auto& decodeListing) {
        try {
            QStringList shown;
            for (const ApiFileEntry& e : decodeListing())
                shown << e.toString();
            return shown.join(QLatin1Char('\n'));
        } catch (const DecodeError& e) {
            return QStringLiteral("DecodeError: ") + QString::fromUtf8(e.what());
        }
    };
    for (const auto& [label, payload] : payloads) {
        SCOPED_TRACE(label);
        // Wraps the payload in a success reply, because the in-place decoder reads bytes through
        // decodeReply(), while the tree decoder takes the payload as it is.
        Writer w(pelarim::wire::ReplyKind::Success);
        w.value(payload);
        const auto bytes = w.take();
        const QString inPlace = outcome([&] {
            return decodeReply(bytes.data(), bytes.size(), ErrorType::apiError,
                               decode::apiFileEntryListInPlace);
        });
        // Compares failure messages too, so both decoders must object to the same field and in the
        // same words.
        EXPECT_EQ(inPlace, outcome([&] { return decode::apiFileEntryList(payload); }));
        // Cut short anywhere or followed by more: refused as the whole message is.
        for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{3}}) {
            // A cut at or past the end would leave the message whole, so it would test nothing.
            if (cut >= bytes.size())
                continue;
            const QString shortened = outcome([&] {
                return decodeReply(bytes.data(), cut, ErrorType::apiError, decode::apiFileEntryListInPlace);
            });
            // Only the prefix is checked, since the exact message depends on where the cut falls.
            EXPECT_TRUE(shortened.startsWith(QStringLiteral("DecodeError: ")))
                << cut << " " << shortened.toStdString();
        }
        auto longer = bytes;
        longer.push_back(0);
        // A malformed payload keeps its own message, which shows that the payload's failure is
        // reported ahead of the extra byte. Only a listing that decodes well fails with the
        // trailing bytes message.
        EXPECT_EQ(outcome([&] {
                      return decodeReply(longer.data(), longer.size(), ErrorType::apiError,
                                         decode::apiFileEntryListInPlace);
                  }),
                  inPlace.startsWith(QStringLiteral("DecodeError: "))
                      ? inPlace
                      : QStringLiteral("DecodeError: reply has trailing bytes"));
    }
    // Replies other than success are raised as for every operation.
    const auto error = pelarim::wire::encodeError("NOT_FOUND", "gone", std::nullopt);
    try {
        // The error type passed here decides how the error payload is read; the listing decoder
        // has no part in it, and the failure arrives as an ApiError instead of a DecodeError.
        decodeReply(error.data(), error.size(), ErrorType::apiError, decode::apiFileEntryListInPlace);
        ADD_FAILURE() << "an error reply decoded as a listing";
    } catch (const ApiError& e) {
        EXPECT_EQ(e, ApiError(QStringLiteral("NOT_FOUND"), QStringLiteral("gone")));
    }
    const auto ended = pelarim::wire::encodeAbnormalEnd("boom");
    // An abnormal end is raised as a type of its own, even though the call names apiError as its
    // error type.
    EXPECT_THROW(
        decodeReply(ended.data(), ended.size(), ErrorType::apiError, decode::apiFileEntryListInPlace),
        EngineAbnormalEnd);
}

// Covers the optional byte count of an error in three forms: present, null, and missing because
// the list has only three fields. The last two must give equal errors.
TEST(ApiErrorPayload, TheBytesAtTheDestinationTravelAsAFourthFieldAndMayBeAbsent)
{
    struct Case
    {
        const char* what;
        Value payload;
        ApiError expected;
    };
    // The count 5'000'000'000 does not fit 32 bits, so a decoder that narrowed it would be caught.
    const Case cases[] = {
        {"counted",
         Value::list(
             {Value::text("DISK_FULL"), Value::text("full"), Value::null(), Value::u64(5'000'000'000ull)}),
         ApiError(QStringLiteral("DISK_FULL"), QStringLiteral("full"), std::nullopt, 5'000'000'000ull)},
        {"not counted",
         Value::list({Value::text("NOT_FOUND"), Value::text("gone"), Value::null(), Value::null()}),
         ApiError(QStringLiteral("NOT_FOUND"), QStringLiteral("gone"))},
        {"three fields of an older engine",
         Value::list({Value::text("TIMEOUT"), Value::text("slow"), Value::null()}),
         ApiError(QStringLiteral("TIMEOUT"), QStringLiteral("slow"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = pelarim::wire::encodeReply(pelarim::wire::ReplyKind::Error, c.payload);
        try {
            // The decoder given for the success value is irrelevant here, as each of these replies
            // is an error and must throw before a count is returned.
            decodeReply(bytes.data(), bytes.size(), ErrorType::apiError, decode::u64);
            ADD_FAILURE() << "an error reply decoded as a count";
        } catch (const ApiError& e) {
            EXPECT_EQ(e, c.expected);
            EXPECT_EQ(e.transferred(), c.expected.transferred());
        }
    }
    // A count of 0 is not the same as no count, and equality has to see the difference.
    EXPECT_FALSE(ApiError(QStringLiteral("X"), QStringLiteral("m"), std::nullopt, 0) ==
                 ApiError(QStringLiteral("X"), QStringLiteral("m")));
}

// Trailing spaces, tabs and newlines are dropped before the code is added. If nothing remains, as
// with a message of three spaces, the text is the bare code without parentheses.
TEST(ApiErrorText, MessageTrimmedThenCodeInParenthesesOrCodeAlone)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"NOT_FOUND", "No such file", "No such file (NOT_FOUND)"},
        {"TIMEOUT", "timed out  \t\n", "timed out (TIMEOUT)"},
        {"AUTH_FAILED", "   ", "AUTH_FAILED"},
        {"CANCELLED", "", "CANCELLED"},
    };
    for (const auto& [code, message, text] : cases) {
        SCOPED_TRACE(code);
        const ApiError error(QString::fromUtf8(code), QString::fromUtf8(message));
        EXPECT_EQ(error.toString(), QString::fromUtf8(text));
        // what() must carry the same text as toString(), so code that only knows std::exception
        // sees the message and the code.
        EXPECT_STREQ(error.what(), text);
    }
}

// Equality and hash have to agree for records to work in a QSet. The test pairs equal records with
// ones that differ in a single field.
TEST(RecordValues, EqualRecordsHashAlikeAndAnyFieldTellsThemApart)
{
    const SshCommandResult a{0, QStringLiteral("out"), QStringLiteral("")};
    const SshCommandResult b{0, QStringLiteral("out"), QStringLiteral("")};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (SshCommandResult{1, QStringLiteral("out"), QStringLiteral("")}));

    const ApiFileEntry absent{QStringLiteral("a"), QStringLiteral("/a"), false, 1,
                              std::nullopt,        std::nullopt};
    // A modification time of 0 is a real value and must not compare equal to an absent one.
    const ApiFileEntry zero{QStringLiteral("a"), QStringLiteral("/a"), false, 1, 0, std::nullopt};
    EXPECT_NE(absent, zero);
    // Three entries go in and two remain, because the repeated one is recognised by hash and
    // equality.
    EXPECT_EQ(QSet<ApiFileEntry>({absent, zero, absent}).size(), 2);

    EXPECT_EQ(ApiError(QStringLiteral("X"), QStringLiteral("m")),
              ApiError(QStringLiteral("X"), QStringLiteral("m")));
    // The details take part in equality, even though code and message are the same.
    EXPECT_FALSE(ApiError(QStringLiteral("X"), QStringLiteral("m")) ==
                 ApiError(QStringLiteral("X"), QStringLiteral("m"), QStringLiteral("{}")));
}

// Values in the signed range pass unchanged. 2^63 is one more than the largest qint64,
// 9223372036854775807, and is held at that maximum, where a plain cast would give a negative
// count.
TEST(RecordValues, CountsAboveTheSignedRangeStopAtItsTop)
{
    EXPECT_EQ(toSignedCount(3145728), 3145728);
    EXPECT_EQ(toSignedCount(quint64{1} << 63), std::numeric_limits<qint64>::max());
}

} // namespace
} // namespace quorvanth::bridge
