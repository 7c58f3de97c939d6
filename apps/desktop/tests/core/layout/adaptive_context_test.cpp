/*
 * Checks how a window's width is sorted into size classes and when a fold or hinge counts as
 * splitting the window. Widths are tried both as plain numbers and through a child widget that has
 * to look up its window. The hinge rules are fed with made-up display features, so no folding
 * screen is needed.
 */
#include "core/layout/adaptive_context.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

TEST(AdaptiveContextTest, SizeClassByWidth)
{
    // Each class starts at its lower bound: medium at 600 and expanded at 840. The 599.5 case
    // shows that the width is not rounded up before it is compared.
    const std::pair<double, WindowSizeClass> cases[] = {
        {0, WindowSizeClass::compact},     {599, WindowSizeClass::compact}, {599.5, WindowSizeClass::compact},
        {600, WindowSizeClass::medium},    {839, WindowSizeClass::medium},  {840, WindowSizeClass::expanded},
        {2560, WindowSizeClass::expanded},
    };
    for (const auto& [width, expected] : cases)
        EXPECT_EQ(AdaptiveContext::sizeClass(width), expected) << width;
}

TEST(AdaptiveContextTest, WidgetsReadTheirWindowsWidth)
{
    QWidget window;
    auto* child = new QWidget(&window);
    // The child stays 100 pixels wide throughout, so the changing results can only come from the
    // window.
    child->resize(100, 100);

    window.resize(500, 800);
    EXPECT_TRUE(AdaptiveContext::isCompact(*child));
    EXPECT_FALSE(AdaptiveContext::isExpanded(*child));

    window.resize(700, 800);
    EXPECT_EQ(AdaptiveContext::sizeClass(*child), WindowSizeClass::medium);
    EXPECT_FALSE(AdaptiveContext::isCompact(*child));
    EXPECT_FALSE(AdaptiveContext::isExpanded(*child));

    window.resize(1280, 800);
    EXPECT_TRUE(AdaptiveContext::isExpanded(*child));
    EXPECT_EQ(AdaptiveContext::verticalHinge(*child), std::nullopt);
}

TEST(AdaptiveContextTest, VerticalHinge)
{
    using Type = DisplayFeature::Type;
    const QSizeF window(1000, 800);
    // Spans x from 490 to 510 over the full height, clear of both side edges.
    const DisplayFeature fold{Type::fold, QRectF(490, 0, 20, 800)};
    struct Case
    {
        const char* name;
        std::vector<DisplayFeature> features;
        std::optional<QRectF> expected;
    };
    // A fold or hinge must stand clear of the left and right edges, be narrow enough and cover at
    // least three quarters of the height. With a height of 800 that is 600, so 600 passes and 599
    // does not. In the mixed list the cutout and the fold at the edge are passed over, and the
    // middle fold wins because it comes before the hinge.
    const Case cases[] = {
        {"fold in the middle", {fold}, fold.bounds},
        {"hinge", {{Type::hinge, QRectF(490, 0, 20, 800)}}, QRectF(490, 0, 20, 800)},
        {"touching the left edge", {{Type::fold, QRectF(0, 0, 20, 800)}}, std::nullopt},
        {"touching the right edge", {{Type::fold, QRectF(980, 0, 20, 800)}}, std::nullopt},
        {"exactly three quarters tall", {{Type::fold, QRectF(490, 0, 20, 600)}}, QRectF(490, 0, 20, 600)},
        {"too short", {{Type::fold, QRectF(490, 0, 20, 599)}}, std::nullopt},
        {"too wide", {{Type::fold, QRectF(300, 0, 300, 800)}}, std::nullopt},
        {"a cutout", {{Type::cutout, QRectF(490, 0, 20, 800)}}, std::nullopt},
        {"first that qualifies",
         {{Type::cutout, QRectF(10, 0, 20, 800)},
          {Type::fold, QRectF(0, 0, 20, 800)},
          fold,
          {Type::hinge, QRectF(600, 0, 20, 800)}},
         fold.bounds},
        {"no features", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hinge = AdaptiveContext::verticalHinge(c.features, window);
        // Stops the test on a mismatch, so the expected value is only dereferenced below when it
        // exists.
        ASSERT_EQ(hinge.has_value(), c.expected.has_value());
        if (hinge) {
            EXPECT_EQ(hinge->bounds, *c.expected);
            EXPECT_EQ(hinge->width(), c.expected->width());
        }
    }
}

} // namespace
