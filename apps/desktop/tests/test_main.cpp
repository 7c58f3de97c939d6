#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// The name of the test running now, kept where a signal handler can read it
// without allocating.
char g_runningTest[512] = "(none)";

void sayWhichTestDied(int sig)
{
    static const char prefix[] = "\n*** fatal signal in test ";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, g_runningTest, strnlen(g_runningTest, sizeof g_runningTest));
    ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// In one long process a crash otherwise shows only as "Failed" after minutes
// of output: this names the test that was running.
class RunningTestRecorder : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::snprintf(g_runningTest, sizeof g_runningTest, "%s.%s", info.test_suite_name(), info.name());
    }
};

void nameTheTestOnFatalSignals()
{
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        struct sigaction current
        {
        };
        sigaction(sig, nullptr, &current);
        // A sanitizer's own handler reports more than we could: keep it.
        if (current.sa_handler != SIG_DFL)
            continue;
        struct sigaction ours
        {
        };
        ours.sa_handler = sayWhichTestDied;
        sigemptyset(&ours.sa_mask);
        sigaction(sig, &ours, nullptr);
    }
}

} // namespace

// Widget tests need a QApplication; every test process also gets its own
// data directories so nothing touches the user's files.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunningTestRecorder);
    nameTheTestOnFatalSignals();
    return RUN_ALL_TESTS();
}
