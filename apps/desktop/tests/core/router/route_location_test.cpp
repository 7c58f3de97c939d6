#include "core/router/route_location.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using quorvanth::RouteLocation;

namespace {

struct ParseCase
{
    const char* location;
    const char* text;
    const char* path;
    QStringList segments;
    QList<QPair<QString, QString>> query;
};

class RouteLocationParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(RouteLocationParse, SplitsAndDecodes)
{
    const ParseCase& c = GetParam();
    const RouteLocation location = RouteLocation::parse(QString::fromUtf8(c.location));
    EXPECT_EQ(location.toString(), QString::fromUtf8(c.text));
    EXPECT_EQ(location.path(), QString::fromUtf8(c.path));
    EXPECT_EQ(location.segments(), c.segments);
    EXPECT_EQ(location.queryItems(), c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteLocationParse,
    ::testing::Values(
        ParseCase{"/browser/42?autoConnect=false",
                  "/browser/42?autoConnect=false",
                  "/browser/42",
                  {"browser", "42"},
                  {{"autoConnect", "false"}}},
        ParseCase{"", "/", "/", {}, {}}, ParseCase{"/", "/", "/", {}, {}},
        ParseCase{"/servers/", "/servers/", "/servers/", {"servers"}, {}},
        ParseCase{"//servers", "//servers", "//servers", {"", "servers"}, {}},
        ParseCase{
            "/a%20b/c%2Fd/caf%C3%A9", "/a%20b/c%2Fd/caf%C3%A9", "/a b/c/d/café", {"a b", "c/d", "café"}, {}},
        ParseCase{
            "/x?k%20y=v%26w&q=a+b", "/x?k%20y=v%26w&q=a+b", "/x", {"x"}, {{"k y", "v&w"}, {"q", "a+b"}}},
        ParseCase{"/x?flag&=lost&&e=", "/x?flag&=lost&&e=", "/x", {"x"}, {{"flag", ""}, {"e", ""}}},
        ParseCase{"/x?a=1#part", "/x?a=1", "/x", {"x"}, {{"a", "1"}}},
        ParseCase{"?a=1", "/?a=1", "/", {}, {{"a", "1"}}}));

TEST(RouteLocation, RepeatedQueryKeyLastWins)
{
    const RouteLocation location = RouteLocation::parse(QStringLiteral("/x?a=1&b=2&a=3"));
    EXPECT_EQ(location.queryParameter(QStringLiteral("a")), QStringLiteral("3"));
    EXPECT_EQ(location.queryParameterAll(QStringLiteral("a")), QStringList({"1", "3"}));
    EXPECT_EQ(location.queryParameter(QStringLiteral("missing")), std::nullopt);
}

} // namespace
