// A double click on the title strip maximises and restores the window, and
// dragging the strip still moves it, with a real window manager in charge:
// the window manager takes the pointer once a system move starts, so these
// cannot be seen with the offscreen platform or synthetic Qt events.

#include "core/layout/frameless_window.h"
#include "core/layout/title_bar.h"
#include "core/platform/window_manager.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvanth;

namespace {

// Xvfb on a display number of its own choosing, openbox on it, both ended
// when the test program ends.
class XSession
{
public:
    // Why the session could not start; empty when it runs.
    QString error;

    XSession()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
                error = QStringLiteral("%1 is not installed (scripts/install-deps)").arg(QLatin1String(tool));
                return;
            }
        }
        int fds[2];
        if (pipe(fds) != 0) {
            error = QStringLiteral("pipe failed");
            return;
        }
        m_xvfb = fork();
        if (m_xvfb == 0) {
            close(fds[0]);
            detachFromTestRunner();
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            error = QStringLiteral("Xvfb did not start");
            return;
        }
        display = QStringLiteral(":") + QString::fromStdString(number);
        qputenv("DISPLAY", display.toUtf8());
        // openbox keeps its session files in the test's own folders.
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + "/cache").toUtf8());
        // openbox runs its start-up command once it manages the display; the
        // command answers through a named pipe.
        const QByteArray ready = (m_home.path() + "/ready").toLocal8Bit();
        if (mkfifo(ready.constData(), 0600) != 0) {
            error = QStringLiteral("mkfifo failed");
            return;
        }
        const std::string startup = "sh -c 'echo ready > \"" + ready.toStdString() + "\"'";
        m_openbox = fork();
        if (m_openbox == 0) {
            detachFromTestRunner();
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!waitForLine(ready, 30000))
            error = QStringLiteral("openbox did not start");
    }

    ~XSession()
    {
        for (pid_t pid : {m_openbox, m_xvfb}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    QString display;

private:
    // In a forked child: die with the test program, even when it crashes, and
    // keep no copy of the runner's output pipe, which would keep the runner
    // waiting for an end of output that never comes.
    static void detachFromTestRunner()
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
            close(devNull);
        }
    }

    // Whether a line arrives on the named pipe `path` within `timeoutMs`.
    static bool waitForLine(const QByteArray& path, int timeoutMs)
    {
        const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const bool arrived = poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
        close(fd);
        return arrived;
    }

    QTemporaryDir m_home;
    pid_t m_xvfb = -1;
    pid_t m_openbox = -1;
};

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
