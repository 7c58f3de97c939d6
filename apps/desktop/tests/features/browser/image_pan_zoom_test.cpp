/*
 * Checks the arithmetic of zooming and panning without any widget. The scale and translation form
 * one transform from content to view, and the tests map points through it and its inverse to see
 * which content stays in place. Each layout has its own zoom limits, and the view size has to be
 * set before zooming about a point or panning, as the translation is bounded by it.
 */
#include "features/browser/models/image_pan_zoom.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Returns the label after each press, so a caller can look at the first steps as well as the final
// limit.
QStringList pressTimes(ImagePanZoom& z, void (ImagePanZoom::*press)(), int times)
{
    QStringList shown;
    for (int i = 0; i < times; ++i) {
        (z.*press)();
        shown << z.percentText();
    }
    return shown;
}

} // namespace

TEST(ImagePanZoom, ButtonsStepWithinEachLayoutsLimits)
{
    ImagePanZoom dialog(ImagePanZoom::Layout::dialog);
    EXPECT_EQ(dialog.percentText(), "100%");
    // Each press multiplies by 1.25: ten give about 9.31 and the eleventh would give 11.64, so it
    // stops at 10.
    EXPECT_EQ(pressTimes(dialog, &ImagePanZoom::zoomIn, 11).last(), "1000%");
    EXPECT_EQ(pressTimes(dialog, &ImagePanZoom::zoomIn, 1).last(), "1000%");

    dialog.reset();
    // Each press divides by 1.25: 0.8, 0.64, 0.512, shown as 51%. The eleventh would fall to about
    // 0.086 and is held at 0.1.
    const QStringList out = pressTimes(dialog, &ImagePanZoom::zoomOut, 12);
    EXPECT_EQ(out.mid(0, 3), (QStringList{"80%", "64%", "51%"}));
    EXPECT_EQ(out.last(), "10%");
    EXPECT_DOUBLE_EQ(dialog.scale(), 0.1);

    ImagePanZoom full(ImagePanZoom::Layout::fullScreen);
    EXPECT_EQ(pressTimes(full, &ImagePanZoom::zoomOut, 1).last(), "100%");
    EXPECT_EQ(pressTimes(full, &ImagePanZoom::zoomIn, 12).last(), "800%");
}

TEST(ImagePanZoom, PercentIsTheWholePart)
{
    // 0.29 * 100 is slightly below 29 in floating point, so plain truncation would show 28%.
    const std::pair<double, const char*> cases[] = {
        {1.5625, "156%"}, {0.29, "29%"}, {2.5, "250%"}, {0.1, "10%"}};
    for (const auto& [scale, text] : cases) {
        SCOPED_TRACE(text);
        ImagePanZoom z;
        z.setScale(scale);
        EXPECT_EQ(z.percentText(), QLatin1String(text));
    }
}

// Buttons and keys zoom about the middle of the view, wherever the pointer
// last was and however the image was panned: the content point in the
// middle stays there.
TEST(ImagePanZoom, ButtonZoomKeepsTheViewCentreInPlace)
{
    const QPointF centre(400, 300);
    ImagePanZoom z;
    z.setViewSize({800, 600});
    z.zoomAt({100, 50}, 2.0); // a scroll at the pointer, then a pan
    z.panBy({-120, -100});
    // The scroll gives a translation of (-100, -50) and the pan makes it (-220, -150), so the
    // content point in the middle is ((400 + 220) / 2, (300 + 150) / 2) = (310, 225).
    const QPointF contentAtCentre = z.transform().inverted().map(centre);
    const struct
    {
        void (ImagePanZoom::*press)();
        double scale;
    } steps[] = {{&ImagePanZoom::zoomIn, 2.5}, {&ImagePanZoom::zoomOut, 2.0}, {&ImagePanZoom::zoomOut, 1.6}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.scale);
        (z.*step.press)();
        EXPECT_DOUBLE_EQ(z.scale(), step.scale);
        const QPointF mapped = z.transform().map(contentAtCentre);
        EXPECT_NEAR(mapped.x(), centre.x(), 1e-9);
        EXPECT_NEAR(mapped.y(), centre.y(), 1e-9);
    }
    // From 100 % the first step about the middle moves the corner out by
    // a quarter of the half view.
    z.reset();
    z.zoomIn();
    EXPECT_EQ(z.translation(), QPointF(-100, -75));
    z.reset();
    EXPECT_EQ(z.transform(), QTransform());
}

TEST(ImagePanZoom, ZoomAroundAPointKeepsThatPointInPlace)
{
    struct Case
    {
        const char* what;
        QPointF point;
        double factor;
    };
    const Case cases[] = {
        {"centre, in", {400, 300}, 2.0},
        {"corner, in", {10, 590}, 3.0},
        {"off-centre, in a little", {620, 150}, 1.19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePanZoom z;
        z.setViewSize({800, 600});
        // The transform is still the identity here, so the content point equals the view point.
        const QPointF contentBefore = z.transform().inverted().map(c.point);
        z.zoomAt(c.point, c.factor);
        EXPECT_DOUBLE_EQ(z.scale(), c.factor);
        const QPointF after = z.transform().map(contentBefore);
        EXPECT_NEAR(after.x(), c.point.x(), 1e-9);
        EXPECT_NEAR(after.y(), c.point.y(), 1e-9);
    }
}

TEST(ImagePanZoom, PanningNeverMovesTheContentOutOfTheView)
{
    struct Case
    {
        const char* what;
        double scale;
        QPointF drag;
        QPointF expected;
    };
    // The translation stays between 0 and view size * (1 - scale), whichever is lower. At scale 2
    // that is -800 to 0 across; at 0.5 it is 0 to 400, so the smaller content may move but not
    // leave.
    const Case cases[] = {
        {"at 100 % nothing moves", 1.0, {120, -80}, {0, 0}},
        {"zoomed in: up to the far edge", 2.0, {-5000, -5000}, {-800, -600}},
        {"zoomed in: not past the near edge", 2.0, {300, 300}, {0, 0}},
        {"zoomed in: free inside", 2.0, {-200, -100}, {-200, -100}},
        {"zoomed out: stays inside", 0.5, {5000, 5000}, {400, 300}},
        {"zoomed out: not past the left", 0.5, {-50, -50}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImagePanZoom z;
        z.setViewSize({800, 600});
        z.setScale(c.scale);
        z.panBy(c.drag);
        EXPECT_EQ(z.translation(), c.expected);
    }
    // A smaller view after panning pulls the content back in.
    ImagePanZoom z;
    z.setViewSize({800, 600});
    z.setScale(2.0);
    z.panBy({-800, -600});
    z.setViewSize({400, 300});
    // The view's halved size moves the limit to 400 * (1 - 2) = -400 across and -300 down, and the
    // old translation is cut to it.
    EXPECT_EQ(z.translation(), QPointF(-400, -300));
}

TEST(ImagePanZoom, DoubleTapZoomsAroundTheTapAndBack)
{
    ImagePanZoom z(ImagePanZoom::Layout::fullScreen);
    z.setViewSize({400, 700});
    const QPointF tap(100, 500);
    z.doubleTap(tap);
    EXPECT_EQ(z.percentText(), "250%");
    EXPECT_EQ(z.transform().map(tap), tap) << "the tapped point stays where it is";
    // Keeping the tap in place needs tap * (1 - 2.5), here (-150, -750).
    EXPECT_EQ(z.translation(), tap * -1.5);
    z.doubleTap(tap);
    EXPECT_EQ(z.percentText(), "100%");
    EXPECT_EQ(z.translation(), QPointF());

    // Pinched to just above 100 %: back out; to 1.01 or below: in again.
    z.zoomAt(tap, 1.02);
    z.doubleTap(tap);
    EXPECT_EQ(z.percentText(), "100%");
    z.setScale(1.01);
    z.doubleTap(tap);
    EXPECT_EQ(z.percentText(), "250%");
}

TEST(ImagePanZoom, FittedRectCentresAndOnlyShrinks)
{
    struct Case
    {
        const char* what;
        QSizeF image;
        QRectF expected;
    };
    // The factor is the smaller of the two side ratios, at most 1. For 1600 × 300 it is 800 / 1600
    // = 0.5, giving 800 × 150 with (600 - 150) / 2 = 225 above.
    const Case cases[] = {
        {"smaller: natural size, centred", {200, 100}, {300, 250, 200, 100}},
        {"wider: fits the width", {1600, 300}, {0, 225, 800, 150}},
        {"taller: fits the height", {300, 1200}, {325, 0, 150, 600}},
        {"empty image", {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImagePanZoom::fittedRect(c.image, {800, 600}), c.expected);
    }
}
