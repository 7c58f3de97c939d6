// On a phone-sized screen (Xvfb 480 × 800 under openbox) the window set up
// as the app does it (1280 × 800, minimum 900 × 600) fits the screen, and the
// browser in it shows its compact layout.

#include "core/layout/frameless_window.h"
#include "core/layout/overlay_host.h"
#include "core/platform/window_manager.h"
#include "core/theme/qv_motion.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"
#include "support/run_task.h"
#include "support/x_session.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::XSession;

namespace {

// Runs one test against a real X display: a window gets the app's desktop-sized options through
// the window manager wrapper, and the test waits until the window fits the display and the browser
// inside has changed layout. main starts the X session first, shares it through this pointer and
// then picks the Qt platform, because QApplication reads QT_QPA_PLATFORM while it is being
// constructed. The session is declared before the application in main, so it also outlives it.
XSession* session = nullptr;

TEST(CompactWindowOnASmallScreen, TheWindowFitsAndTheBrowserIsCompact)
{
    // Without an X session main falls back to the offscreen platform, so the test fails here with
    // the session's error.
    ASSERT_TRUE(session->error.isEmpty()) << session->error.toStdString();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On a screen wider than 1280 the comparisons below would pass without any shrinking.
    ASSERT_LE(area.width(), 480);

    FramelessWindow window;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    FileBrowserScreen::Params params;
    params.serverId = "s1";
    params.servers = {{"s1", "Phone server", "sftp", true, false, {}}};
    params.currentPath = "/home/u";
    params.files = {{"notes.txt", QVFileType::document, 12, std::nullopt, false},
                    {"docs", QVFileType::folder, std::nullopt, std::nullopt, false}};
    auto* screen = new FileBrowserScreen(params);
    layout->addWidget(screen);
    window.setCentralWidget(content);
    new OverlayHost(&window);

    QtWindowManager wm(&window);
    WindowManager::Options options;
    options.size = QSize(1280, 800);
    options.minimumSize = QSize(900, 600);
    options.centre = true;
    options.hiddenTitleBar = true;
    runTask(wm.applyOptions(options));
    wm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));

    // The minimum asked for, 900 × 600, is wider than the 480 pixels at hand, so this holds only
    // if the minimum was lowered on the way.
    EXPECT_LE(window.minimumWidth(), area.width());
    EXPECT_LE(window.minimumHeight(), area.height());
    // Under X11 a new size arrives as an event, so it is polled instead of read once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() <= area.width(); }, 20000)) << window.width();
    EXPECT_LE(window.height(), area.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isCompactLayout(); }, 20000));
    FileBrowserCompactScreen* compact = screen->compactScreen();
    ASSERT_TRUE(compact && compact->isVisible());
    EXPECT_EQ(compact->fileList()->rows().size(), 2);
}

} // namespace

int main(int argc, char** argv)
{
    XSession x(XSession::Options{true, "480x800x24"});
    session = &x;
    if (x.error.isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
