/*
 * Checks how the desktop window's place and size are read back, fitted to the screens and saved.
 * Bounds and settings go as text into a box in a temporary directory, and reading them gives no
 * value when the bounds are missing, refused or switched off. A fake window manager records the
 * calls of a first start and plays the user's moves for the saver, whose delay runs on a clock
 * moved by hand. The fixture is made anew for each test, so none sees what another stored.
 */
#include "app/desktop_window.h"

#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/settings/models/settings_model.h"
#include "support/fake_window_manager.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace std::chrono_literals;
using quorvanth::testing::FakeWindowManager;

namespace {

class DesktopWindowTest : public ::testing::Test
{
protected:
    // The members are built in the order they are declared, each from the one before: directory,
    // store, box. They are destroyed in reverse, so the store is gone before its directory is
    // removed.
    DesktopWindowTest() : store(dir.path()), box(store.openBox("settings")) {}

    QTemporaryDir dir;
    KeyValueBoxStore store;
    KeyValueBox& box;
};

} // namespace

TEST_F(DesktopWindowTest, SavedBoundsAreAcceptedOnlyWithinLimits)
{
    struct Case
    {
        const char* stored; // null: nothing stored
        std::optional<QRectF> expected;
    };
    // Several rows stand on the two sides of a limit: width 900 passes and 800 fails, height 600
    // passes and 599 fails, y 20000 passes and 20001 fails, x -150 passes and -250 fails. One
    // missing or non-numeric field refuses the whole value; nothing is filled in.
    const Case cases[] = {
        {nullptr, std::nullopt},
        {R"({"x":10.0,"y":20.0,"width":1000.0,"height":700.0})", QRectF(10, 20, 1000, 700)},
        {R"({"x":10,"y":20,"width":1000,"height":700})", QRectF(10, 20, 1000, 700)},
        {R"({"x":0,"y":0,"width":800,"height":700})", std::nullopt},
        {R"({"x":0,"y":0,"width":900,"height":599})", std::nullopt},
        {R"({"x":-150,"y":0,"width":900,"height":600})", QRectF(-150, 0, 900, 600)},
        {R"({"x":-250,"y":0,"width":900,"height":600})", std::nullopt},
        {R"({"x":0,"y":20000,"width":900,"height":600})", QRectF(0, 20000, 900, 600)},
        {R"({"x":0,"y":20001,"width":900,"height":600})", std::nullopt},
        {R"({"x":0,"y":0,"width":"1000","height":700})", std::nullopt},
        {R"({"x":0,"y":0,"width":1000})", std::nullopt},
        {R"({"x":0,"y":0,"width":1e300,"height":700})", std::nullopt},
        {R"([1,2,3])", std::nullopt},
        {R"(not json)", std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this the first row would not be "nothing stored". It also leaves no settings in
        // the box, and the accepted rows show that bounds are used then.
        box.clear();
        if (c.stored)
            box.putString("window_bounds", QString::fromUtf8(c.stored));
        EXPECT_EQ(desktop_window::readSavedWindowBounds(&box), c.expected)
            << (c.stored ? c.stored : "(none)");
    }
}

TEST_F(DesktopWindowTest, SettingsDecideWhetherSavedBoundsAreUsed)
{
    // These bounds stay the same throughout, so only the settings can change the answer.
    box.putString("window_bounds", R"({"x":10,"y":20,"width":1000,"height":700})");
    SettingsModel settings;
    settings.rememberWindowPosition = false;
    box.putString("app_settings", QString::fromStdString(settings.toJson().dump()));
    EXPECT_EQ(desktop_window::readSavedWindowBounds(&box), std::nullopt);

    settings.rememberWindowPosition = true;
    box.putString("app_settings", QString::fromStdString(settings.toJson().dump()));
    EXPECT_TRUE(desktop_window::readSavedWindowBounds(&box).has_value());

    box.putString("app_settings", R"({"themeMode":"Dark"})");
    EXPECT_EQ(desktop_window::readSavedWindowBounds(&box), std::nullopt)
        << "undecodable settings: no saved bounds";

    // A value that is JSON but no text is "no settings text": remember-position keeps its default.
    box.put("app_settings", 42);
    EXPECT_TRUE(desktop_window::readSavedWindowBounds(&box).has_value()) << "42 under app_settings";
}

TEST_F(DesktopWindowTest, FirstStartOpensCentredAtTheDefaultSize)
{
    FakeWindowManager wm;
    // Blocks until the whole start has run, so the recorded calls are complete when they are
    // compared.
    QCoro::waitFor(desktop_window::setUpDesktopWindow(&wm, &box));
    // The exact list, order included: the options are applied before the window is shown, so it
    // does not first appear at another size.
    EXPECT_EQ(wm.calls, (QStringList{"waitUntilReady", "applyOptions", "show", "focus"}));
    EXPECT_EQ(wm.options.size, QSize(1280, 800));
    EXPECT_TRUE(wm.options.centre);
    EXPECT_EQ(wm.options.minimumSize, QSize(900, 600));
    EXPECT_EQ(wm.options.title, "Quorvanth");
    EXPECT_TRUE(wm.options.hiddenTitleBar);
}

TEST_F(DesktopWindowTest, SavedBoundsAreBroughtInsideTheScreenThatHoldsMostOfThem)
{
    const QRect primary(0, 0, 1920, 1080);
    const QList<QRect> screens{primary, QRect(1920, 0, 1280, 1024)};
    const struct
    {
        const char* what;
        QRectF saved;
        QRectF shown;
    } cases[] = {
        {"inside a screen: as saved", QRectF(2000, 100, 1000, 700), QRectF(2000, 100, 1000, 700)},
        {"on no screen: centred on the primary", QRectF(15000, 15000, 1000, 700),
         QRectF(460, 190, 1000, 700)},
        {"past the right edge of the second screen", QRectF(2900, 100, 1000, 700),
         QRectF(2200, 100, 1000, 700)},
        {"across both, mostly on the first", QRectF(1500, 900, 1000, 700), QRectF(920, 380, 1000, 700)},
        {"taller than its screen: shrunk to it", QRectF(2000, 500, 1000, 1500), QRectF(2000, 0, 1000, 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(desktop_window::keepOnScreen(c.saved, screens, primary), c.shown);
    }

    // Saved on a wide monitor, started on a phone's 480 x 800 screen: the
    // whole window is on the screen.
    const QRect phone(0, 0, 480, 800);
    EXPECT_EQ(desktop_window::keepOnScreen(QRectF(80, 50, 900, 800), {phone}, phone), QRectF(0, 0, 480, 800));
}

TEST_F(DesktopWindowTest, SaverWritesOnce500msAfterTheLastMoveAndNeverWhileMaximised)
{
    ManualClock clock;
    FakeWindowManager wm;
    WindowBoundsSaver saver(&wm, &box, &clock);

    // Every move starts the wait again. The last one comes at 200 ms, so nothing is stored at 699
    // ms and the write falls at 700 ms, with the last position only.
    wm.userMoves(QRectF(1, 1, 1000, 700));
    clock.advance(100ms);
    wm.userMoves(QRectF(2, 2, 1000, 700));
    clock.advance(100ms);
    wm.userMoves(QRectF(3, 4, 1000, 700));
    clock.advance(499ms);
    EXPECT_FALSE(box.containsKey("window_bounds"));
    clock.advance(1ms);
    EXPECT_EQ(box.getString("window_bounds"),
              QStringLiteral(R"({"x":3.0,"y":4.0,"width":1000.0,"height":700.0})"));

    // Goes through the three flags by pointer to member, one at a time. The 600 ms are longer than
    // the saver's wait, so a write that was wrongly started would show up in the box.
    for (bool FakeWindowManager::*state :
         {&FakeWindowManager::maximized, &FakeWindowManager::fullScreen, &FakeWindowManager::minimized}) {
        wm.*state = true;
        wm.userMoves(QRectF(50, 50, 1200, 800));
        clock.advance(600ms);
        EXPECT_EQ(box.getString("window_bounds"),
                  QStringLiteral(R"({"x":3.0,"y":4.0,"width":1000.0,"height":700.0})"));
        wm.*state = false;
    }
}
