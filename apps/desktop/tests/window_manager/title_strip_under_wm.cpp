// A double click on the title strip maximises and restores the window, and
// dragging the strip still moves it, with a real window manager in charge:
// the window manager takes the pointer once a system move starts, so these
// cannot be seen with the offscreen platform or synthetic Qt events.

#include "core/layout/frameless_window.h"
#include "core/layout/title_bar.h"
#include "core/platform/window_manager.h"
#include "support/x_session.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvanth;
using quorvanth::testing::XSession;

namespace {

XSession* session = nullptr;

// Real pointer input through the X server's test extension.
void xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QStringList pointAt(QPoint global)
{
    return {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())};
}

class TitleStripUnderWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!session->error.isEmpty())
            GTEST_SKIP() << session->error.toStdString();
        window = std::make_unique<FramelessWindow>();
        manager = new QtWindowManager(window.get(), window.get());
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        strip = new TitleBar(manager, page);
        column->addWidget(strip);
        column->addStretch();
        window->setCentralWidget(page);
        window->setGeometry(200, 150, 640, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
    }

    // A point on the strip past the window's own buttons, on screen.
    QPoint onStrip() const
    {
        return strip->mapToGlobal(QPoint(TitleBar::kSpacerWidth + 100, TitleBar::kHeight / 2));
    }

    std::unique_ptr<FramelessWindow> window;
    QtWindowManager* manager = nullptr;
    TitleBar* strip = nullptr;
};

} // namespace

TEST_F(TitleStripUnderWindowManager, DoubleClickMaximisesAndRestores)
{
    xdotool(pointAt(onStrip()) << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                               << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1"));
    // Maximised, and laid out at the new size (the strip has moved).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->isMaximized() && window->width() == window->screen()->geometry().width(); },
        20000));

    xdotool(pointAt(onStrip()) << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                               << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMaximized(); }, 20000));
}

TEST_F(TitleStripUnderWindowManager, DraggingTheStripMovesTheWindow)
{
    const QPoint before = window->pos();
    const QPoint start = onStrip();
    xdotool(pointAt(start) << QStringLiteral("mousedown") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::mouseButtons() & Qt::LeftButton; }, 20000));
    // The first step the strip sees starts the system move; from then on the
    // window manager has the pointer and moves the window with the steps.
    for (int step = 1; step <= 20; ++step) {
        xdotool(pointAt(start + QPoint(10 * step, 5 * step)));
        QCoreApplication::processEvents();
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // The window manager tells the window where it ended once the move is over.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->pos().x() > before.x() && window->pos().y() > before.y(); }, 20000))
        << window->pos().x() << "," << window->pos().y();
    EXPECT_FALSE(window->isMaximized());
}

int main(int argc, char** argv)
{
    XSession x;
    session = &x;
    if (x.error.isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
