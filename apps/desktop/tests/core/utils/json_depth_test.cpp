/*
 * Checks a bracket-depth count over raw JSON text that need not be well formed.
 */
#include "core/utils/json_depth.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvanth;

TEST(JsonDepth, CountsBracketsOutsideStringsOnly)
{
    struct Case
    {
        std::string text;
        int depth;
    };
    // Closing brackets without a partner do not take the depth below zero: "]]]][[" still reaches
    // 2.
    const Case cases[] = {
        {"42", 0},
        {"{}", 1},
        {R"({"a":[1,{"b":[]}]})", 4},
        {R"({"a":"[[[[{{{{"})", 1},
        {R"({"a":"\"[[[","b":[]})", 2},
        {R"(["\\",[]])", 2},
        {"]]]][[", 2},
        {"[[[]]][[]]", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jsonNestingDepth(c.text, 100), c.depth);
    }
}

TEST(JsonDepth, ADeepTextIsRefusedWithoutScanningToItsEnd)
{
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    EXPECT_TRUE(jsonNestsDeeperThan(deep, 32));
    // The count ends one past the limit, at 33, although the text nests 10000 deep.
    EXPECT_EQ(jsonNestingDepth(deep, 32), 33);
    const std::string edge = std::string(32, '{') + std::string(32, '}');
    EXPECT_FALSE(jsonNestsDeeperThan(edge, 32));
}
