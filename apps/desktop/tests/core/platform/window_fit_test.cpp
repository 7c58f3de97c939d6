// A window never asks for more than its screen: the minimum and the size
// follow a screen smaller than the app's 900 × 600, and stay as asked on a
// larger one.

#include "core/platform/window_manager.h"
#include "support/run_task.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

TEST(WindowFit, SizesFitTheScreensFreeArea)
{
    struct Case
    {
        QSize wanted, available, expected;
    };
    const Case cases[] = {
        {{900, 600}, {1920, 1040}, {900, 600}}, // a desktop screen
        {{900, 600}, {480, 800}, {480, 600}},   // a phone held upright
        {{900, 600}, {1280, 560}, {900, 560}},  // a low, wide screen
        {{1280, 800}, {360, 720}, {360, 720}},  // the default size on a phone
        {{900, 600}, {}, {900, 600}},           // no screen known
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitToScreen(c.wanted, c.available), c.expected)
            << c.available.width() << "x" << c.available.height();
}

TEST(WindowFit, ACentredWindowStaysOnTheScreensFreeArea)
{
    struct Case
    {
        QSize size;
        QRect available;
        QPoint expected;
    };
    const Case cases[] = {
        {{480, 800}, {0, 0, 480, 800}, {0, 0}},          // filling a phone's screen
        {{900, 600}, {0, 0, 1920, 1040}, {510, 220}},    // on a desktop
        {{901, 601}, {0, 0, 1920, 1040}, {509, 219}},    // odd leftovers round down
        {{1280, 744}, {0, 28, 1280, 744}, {0, 28}},      // below a top panel, filling
        {{900, 600}, {1920, 0, 1280, 800}, {2110, 100}}, // on a second screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(centredOnScreen(c.size, c.available), c.expected)
            << c.size.width() << "x" << c.size.height() << " on " << c.available.x() << ","
            << c.available.y();
}

// The offscreen platform's one screen is smaller than the app's minimum, as
// a phone's is: the window takes the screen's free area as its minimum.
TEST(WindowFit, TheWindowManagerFitsTheWindowToItsScreen)
{
    QWidget window;
    QtWindowManager wm(&window);
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    WindowManager::Options options;
    options.size = QSize(1280, 800);
    options.minimumSize = QSize(900, 600);
    options.centre = true;
    runTask(wm.applyOptions(options));
    EXPECT_EQ(window.minimumSize(), fitToScreen(QSize(900, 600), available));
    EXPECT_EQ(window.size(), fitToScreen(QSize(1280, 800), available));
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
    // Centred, it lies wholly on the screen, not a pixel over its edges.
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.geometry()))
        << window.x() << "," << window.y();
    // Saved bounds larger than the screen are cut down as well.
    wm.setBounds(QRectF(0, 0, 2000, 1500));
    EXPECT_LE(window.width(), available.width());
    EXPECT_LE(window.height(), available.height());
}
