// Start-up benchmark: from process start to the first painted frame of the
// main window, with empty boxes and with 1,000 saved servers and 500
// finished transfers present. Each run is a fresh process; the median of
// the runs and the peak resident memory are printed.
//
//   startup_bench [runs]            the parent: prepares data, runs children
//   startup_bench --child <dir>     one measured start in <dir>

#include "app/app_main.h"
#include "core/layout/frameless_window.h"
#include "core/storage/key_value_box_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorvanth;

namespace {

// Milliseconds since this process started, from the kernel's start time.
double msSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The second field is the program name in parentheses and may itself contain spaces or
    // parentheses, so the split starts after the last closing one. The first item is then field 3,
    // which puts field 22 at index 19.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble(); // field 22 overall
    timespec boot{};
    // The kernel counts the start time from boot including time spent suspended, and this clock
    // does the same. CLOCK_MONOTONIC would leave the suspended time out.
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const double nowMs = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6;
    // Ticks become milliseconds: at 100 ticks per second, 123456 ticks are 1234560 ms. The start
    // is then known only to 10 ms, whatever the printed decimals suggest.
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Installed on the application, so it sees events before their receivers do. The cast skips paint
// events sent to objects that are not widgets, and m_done limits the report to one.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done && qobject_cast<QWidget*>(watched)) {
            m_done = true;
            // Let this paint finish, then report.
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    std::printf("%.2f\n", msSinceProcessStart());
                    // Output to a pipe is buffered in blocks, so the figure is flushed to the
                    // parent before shutdown begins.
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        // Returning true would swallow the event, and the widget would not paint.
        return false;
    }

private:
    bool m_done = false;
};

int child(int argc, char** argv, const QString& home)
{
    // Set before anything looks up its directories. The data path has to match the one seed()
    // writes to, or the child would start with empty boxes.
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    // The session goes before the application, as in the real program.
    auto session = std::make_shared<AppSession>();
    // The coroutine owns its copy of the session pointer, so the target of the assignment stays
    // alive while start-up is suspended and app.exec() runs.
    auto run = [](std::shared_ptr<AppSession> keep) -> QCoro::Task<void> {
        *keep = co_await startApplication(defaultStartupOptions());
    };
    run(session);
    const int code = app.exec();
    // Widgets must be gone before QApplication is destroyed. A suspended start-up could still hold
    // the session, so the window is released explicitly.
    session->window.reset();
    return code;
}

// Writes both lists as JSON text under the keys used below. The store is local, so it is closed
// before the first child opens the same files.
void seed(const QString& home, int servers, int transfers)
{
    KeyValueBoxStore store(home + QStringLiteral("/data/quorvanth"));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < servers; ++i) {
        list.push_back({{"id", std::to_string(1700000000000LL + i)},
                        {"name", "Server " + std::to_string(i)},
                        {"protocol", "sftp"},
                        {"host", "host" + std::to_string(i) + ".example.com"},
                        {"port", 22},
                        {"username", "deploy"},
                        {"authMethod", "password"}});
    }
    store.openBox(QStringLiteral("servers"))
        .putString(QStringLiteral("servers_list"), QString::fromStdString(list.dump()));
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (int i = 0; i < transfers; ++i) {
        history.push_back({{"id", "t" + std::to_string(i)},
                           {"localPath", "/home/u/file" + std::to_string(i) + ".bin"},
                           {"remotePath", "/srv/file" + std::to_string(i) + ".bin"},
                           {"status", "completed"},
                           {"totalBytes", 1048576 * (i + 1)}});
    }
    store.openBox(QStringLiteral("transfers"))
        .putString(QStringLiteral("transfers"), QString::fromStdString(history.dump()));
}

struct Result
{
    double medianMs;
    long peakRssKb;
};

// Starts the program anew for each run, one after another, all on the same home. For an even count
// the median is the upper middle value: of 8 runs, the fifth smallest.
Result measure(const char* self, const QString& home, int runs)
{
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        p.setProgram(QString::fromLocal8Bit(self));
        p.setArguments({QStringLiteral("--child"), home});
        p.start();
        p.waitForFinished(60000);
        times.push_back(p.readAllStandardOutput().trimmed().toDouble());
        rusage usage{};
        // Covers children that have ended and been waited for, and ru_maxrss is the largest of
        // them in KiB, not a sum. The second call to measure() therefore also includes the
        // children of the first.
        getrusage(RUSAGE_CHILDREN, &usage);
        peak = std::max(peak, usage.ru_maxrss);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], peak};
}

} // namespace

int main(int argc, char** argv)
{
    // Works without a display by default but keeps a platform the user has chosen. The children
    // inherit the setting.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir empty;
    QTemporaryDir full;
    seed(full.path(), 1000, 500);

    const Result a = measure(argv[0], empty.path(), runs);
    const Result b = measure(argv[0], full.path(), runs);
    std::printf("start to first frame, median of %d runs (target 400 ms, peak RSS target 120 MB)\n", runs);
    std::printf("  empty boxes:                  %7.1f ms  (%.2fx of target)\n", a.medianMs,
                a.medianMs / 400.0);
    std::printf("  1,000 servers, 500 transfers: %7.1f ms  (%.2fx of target)\n", b.medianMs,
                b.medianMs / 400.0);
    // KiB to MiB, then against 120: a peak of 98304 prints 96.0 MB and 0.80x.
    std::printf("  peak RSS of the runs:         %7.1f MB  (%.2fx of target)\n",
                std::max(a.peakRssKb, b.peakRssKb) / 1024.0,
                std::max(a.peakRssKb, b.peakRssKb) / 1024.0 / 120.0);
    return 0;
}
