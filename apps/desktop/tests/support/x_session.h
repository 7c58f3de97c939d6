#pragma once

// A real X display for tests that cannot run on the offscreen platform: Xvfb
// on a display number of its own choosing, optionally with openbox managing
// it, both ended when the test program ends (even when it crashes).

#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvanth::testing {

class XSession
{
public:
    struct Options
    {
        bool windowManager = true;
        // WIDTHxHEIGHTxDEPTH of the one screen.
        const char* screen = "1280x800x24";
    };

    // Why the session could not start; empty when it runs.
    QString error;
    // ":N" once Xvfb accepts clients; also put into DISPLAY.
    QString display;

    XSession() : XSession(Options{}) {}

    explicit XSession(Options options)
    {
        QStringList tools{QStringLiteral("Xvfb")};
        if (options.windowManager)
            tools << QStringLiteral("openbox") << QStringLiteral("xdotool");
        for (const QString& tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                error = QStringLiteral("%1 is not installed (scripts/install-deps)").arg(tool);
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
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", options.screen, "-nolisten",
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
        if (!options.windowManager)
            return;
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

    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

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

} // namespace quorvanth::testing
