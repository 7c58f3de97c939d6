/*
 * Checks how RouteLocation::parse takes a location string apart. A table of cases runs through one
 * parameterised test that compares the text form, the decoded path, the segments and the query
 * items. A separate test covers lookups by key when a query key repeats or is missing.
 */
#include "core/router/route_location.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using quorvanth::RouteLocation;

namespace {

// One input and what each accessor must give for it. The strings are UTF-8 and are converted with
// fromUtf8 in the test; `text` stays percent-encoded, while `path`, `segments` and `query` are
// expected decoded.
struct ParseCase
{
    const char* name; // the case's name in the test list, for --gtest_filter
    const char* location;
    const char* text;
    const char* path;
    QStringList segments;
    QList<QPair<QString, QString>> query;
};

// What a failure shows for a case, instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name << " (\"" << c.location << "\")";
}

class RouteLocationParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(RouteLocationParse, SplitsAndDecodes)
{
    const ParseCase& c = GetParam();
    const RouteLocation location = RouteLocation::parse(QString::fromUtf8(c.location));
    EXPECT_EQ(location.toString(), QString::fromUtf8(c.text));
    EXPECT_EQ(location.path(), QString::fromUtf8(c.path));
    // Segments are split before they are decoded: "/a%20b/c%2Fd/caf%C3%A9" has three, the second
    // being "c/d". The decoded path "/a b/c/d/café" no longer shows that border, so splitting it
    // again would give four.
    EXPECT_EQ(location.segments(), c.segments);
    // Query items keep their order. "/x?flag&=lost&&e=" yields flag and e with empty values, while
    // "=lost" and the gap in "&&" have no key and are dropped, though toString() keeps them. A
    // plus sign stays a plus.
    EXPECT_EQ(location.queryItems(), c.query);
}

// A trailing slash adds no segment, but a doubled leading one adds an empty first segment. The
// last argument turns each case's name into the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouteLocationParse,
    ::testing::Values(ParseCase{"queryFlag",
                                "/browser/42?autoConnect=false",
                                "/browser/42?autoConnect=false",
                                "/browser/42",
                                {"browser", "42"},
                                {{"autoConnect", "false"}}},
                      ParseCase{"empty", "", "/", "/", {}, {}}, ParseCase{"root", "/", "/", "/", {}, {}},
                      ParseCase{"trailingSlash", "/servers/", "/servers/", "/servers/", {"servers"}, {}},
                      ParseCase{
                          "emptyFirstSegment", "//servers", "//servers", "//servers", {"", "servers"}, {}},
                      ParseCase{"percentDecodedSegments",
                                "/a%20b/c%2Fd/caf%C3%A9",
                                "/a%20b/c%2Fd/caf%C3%A9",
                                "/a b/c/d/café",
                                {"a b", "c/d", "café"},
                                {}},
                      ParseCase{"percentDecodedQuery",
                                "/x?k%20y=v%26w&q=a+b",
                                "/x?k%20y=v%26w&q=a+b",
                                "/x",
                                {"x"},
                                {{"k y", "v&w"}, {"q", "a+b"}}},
                      ParseCase{"emptyQueryKeysDropped",
                                "/x?flag&=lost&&e=",
                                "/x?flag&=lost&&e=",
                                "/x",
                                {"x"},
                                {{"flag", ""}, {"e", ""}}},
                      ParseCase{"fragmentDropped", "/x?a=1#part", "/x?a=1", "/x", {"x"}, {{"a", "1"}}},
                      ParseCase{"queryOnly", "?a=1", "/?a=1", "/", {}, {{"a", "1"}}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(RouteLocation, RepeatedQueryKeyLastWins)
{
    const RouteLocation location = RouteLocation::parse(QStringLiteral("/x?a=1&b=2&a=3"));
    // The single lookup takes the last value, the list keeps both in order, and a missing key
    // gives nullopt instead of an empty string.
    EXPECT_EQ(location.queryParameter(QStringLiteral("a")), QStringLiteral("3"));
    EXPECT_EQ(location.queryParameterAll(QStringLiteral("a")), QStringList({"1", "3"}));
    EXPECT_EQ(location.queryParameter(QStringLiteral("missing")), std::nullopt);
}

} // namespace
