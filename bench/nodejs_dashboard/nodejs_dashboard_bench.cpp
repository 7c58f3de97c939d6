// The Node.js dashboard of a real server left open: it detects the tools,
// lists the processes and refreshes the list every 5 s, over the real engine
// and sshd, with the real node and PM2 of the server's user. Five scripts run
// under PM2 meanwhile, so every refresh reads PM2's JSON and shows a list.
//
// Prints the list refreshes seen, the CPU time of this process over the
// measured window and in all, and the longest event-loop stall (a 5 ms
// precise timer that records how late it fires) with its 99th percentile,
// and the UI thread's own longest CPU block between two turns of that timer
// (which the machine's load does not lengthen), and the events that UI thread
// spent longest in, so a long block says what it was. The SSH handshakes are
// counted by run.sh from sshd's log. Targets: one handshake, no stall over
// 50 ms.
//
// Usage: nodejs_dashboard_bench HOST PORT USER PASSWORD FINGERPRINT HOME [seconds]
// Run under a real X server (see run.sh): QT_QPA_PLATFORM=xcb.

#include "app/wiring/node_js_wiring.h"
#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_theme.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "features/nodejs/views/node_js_dashboard.h"
#include "features/nodejs/widgets/process_card.h"
#include "features/servers/models/server_model.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/server_connection_manager.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"

#include "bridge_generated/engine_lib.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <ctime>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

using namespace quorvanth;

namespace {

constexpr double kProbeMs = 5;
constexpr int kScripts = 5;

// This thread's CPU time: what the UI thread itself worked, whatever else
// the machine runs.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop until `task` ends; false when it threw.
template <class T> bool finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    bool ok = true;
    auto drive = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ok = false;
        }
        done = true;
        loop.quit();
    };
    auto driving = drive();
    if (!done)
        loop.exec();
    return ok;
}

// Times every event the UI thread handles, outermost deliveries only, by the
// thread's own CPU time, and keeps the longest: a long block is then named by
// what it was spent on (the receiver and the event), not only by its length.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Block
    {
        double cpuMs = 0;
        const char* className = "";
        QString objectName;
        int eventType = 0;
    };

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0 || !m_timing)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const qint64 cpu = threadCpuNs();
        // Named before the delivery: the receiver may be gone after it.
        Block block{0, receiver->metaObject()->className(), receiver->objectName(), int(event->type())};
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        block.cpuMs = double(threadCpuNs() - cpu) / 1e6;
        record(std::move(block));
        return handled;
    }

    void setTiming(bool on) { m_timing = on; }
    // The longest, longest first.
    const std::vector<Block>& longest() const { return m_longest; }

private:
    void record(Block block)
    {
        constexpr size_t kKept = 5;
        if (m_longest.size() == kKept && block.cpuMs <= m_longest.back().cpuMs)
            return;
        m_longest.push_back(std::move(block));
        std::sort(m_longest.begin(), m_longest.end(),
                  [](const Block& a, const Block& b) { return a.cpuMs > b.cpuMs; });
        if (m_longest.size() > kKept)
            m_longest.pop_back();
    }

    int m_depth = 0;
    bool m_timing = false;
    std::vector<Block> m_longest;
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD FINGERPRINT HOME [seconds]\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const int port = QString::fromLocal8Bit(argv[2]).toInt();
    const QString home = QString::fromLocal8Bit(argv[6]);
    const int seconds = argc > 7 ? std::atoi(argv[7]) : 60;
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVTheme::apply(false);

    void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
    if (!library || !finish(bridge::EngineLib::instance().init(library, QStringLiteral(QV_PELARIM))))
        return 1;
    auto engine =
        std::shared_ptr<bridge::EngineLibApi>(std::shared_ptr<void>(), &bridge::EngineLib::instance().api());
    if (!finish(engine->trustHost(host, port, QStringLiteral("ssh"), QString::fromLocal8Bit(argv[5]))))
        return 1;

    QTemporaryDir dir;
    auto boxes = std::make_shared<KeyValueBoxStore>(dir.path());
    boxes->openBox(QLatin1String(ServersBox::name));
    auto keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    container.overrideWithValue(boxStoreProvider, boxes);
    container.overrideWithValue(engineApiProvider, engine);
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    ServerModel server;
    server.id = QStringLiteral("bench");
    server.host = host;
    server.port = port;
    server.username = QString::fromLocal8Bit(argv[3]);
    server.protocol = Protocol::sftp;
    if (!finish(keychain->storePassword(server.id, QString::fromLocal8Bit(argv[4]))) ||
        !finish(container.read(serverConnectionManagerProvider.ref())->connect(server)))
        return 1;

    const double cpuAtStart = cpuSeconds();
    // Scripts of the user's, under PM2.
    QStringList names;
    auto actions = container.read(processActionsProvider.ref());
    for (int i = 0; i < kScripts; ++i) {
        const QString script = home + QStringLiteral("/bench-%1.js").arg(i);
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("setInterval(() => {}, 1000)\n");
        f.close();
        names << QStringLiteral("bench-%1").arg(i);
        if (!finish(actions->startProcess(home, names.last(), script, server.id)))
            return 1;
    }
    const auto shownUnderPm2 = [&](NodeJsDashboard* d) {
        int n = 0;
        for (ProcessCard* card : d->cards())
            n += card->process().pm2Name && names.contains(*card->process().pm2Name) ? 1 : 0;
        return n;
    };

    auto* dashboard = new NodeJsDashboard(nodeJsDashboardSources(container, server.id), server.id, {});
    dashboard->resize(1280, 800);
    dashboard->show();
    QElapsedTimer wait;
    wait.start();
    while ((dashboard->body().kind != DashboardBody::Kind::content || shownUnderPm2(dashboard) < kScripts) &&
           wait.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (shownUnderPm2(dashboard) < kScripts) {
        std::fprintf(stderr, "the dashboard did not list the scripts: %s %s\n",
                     qPrintable(dashboard->errorMessage()), qPrintable(dashboard->sectionMessage()));
        return 1;
    }

    int refreshes = 0;
    auto list = container.read(runningProcessesProvider(server.id));
    QObject::connect(list.get(), &NotifierBase::changed, [&] { ++refreshes; });
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 lastCpu = threadCpuNs();
    double longestCpuMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestCpuMs = std::max(longestCpuMs, double(cpu - lastCpu) / 1e6);
        lastCpu = cpu;
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - kProbeMs));
        if (lateness.back() > 50)
            std::fprintf(stderr, "STALL %.1f ms at %.3f s\n", lateness.back(), double(now) / 1e9);
        last = now;
    });
    const double cpuBefore = cpuSeconds();
    probe.start(int(kProbeMs));
    app.setTiming(true);
    runFor(seconds * 1000);
    app.setTiming(false);
    probe.stop();
    const double cpuWindow = cpuSeconds() - cpuBefore;
    const int cards = int(dashboard->cards().size());

    const int underPm2 = shownUnderPm2(dashboard);
    delete dashboard;
    list.reset();
    // Stop the scripts again.
    int stopped = 0;
    {
        auto processes = container.watch(runningProcessesProvider(server.id));
        QElapsedTimer t;
        t.start();
        while (processes->state().isLoading() && t.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        for (const ProcessInfo& p : processes->state().valueOrNull().value_or(QList<ProcessInfo>())) {
            if (p.pm2Name && names.contains(*p.pm2Name) &&
                finish(actions->stopProcess(p.pid, p.pm2Name, server.id, p.pm2Id)))
                ++stopped;
        }
    }
    for (int i = 0; i < kScripts; ++i)
        QFile::remove(home + QStringLiteral("/bench-%1.js").arg(i));

    std::sort(lateness.begin(), lateness.end());
    const double maxStall = lateness.empty() ? 0 : lateness.back();
    const double p99 = lateness.empty() ? 0 : lateness[size_t(double(lateness.size() - 1) * 0.99)];
    std::printf("| what | figure |\n|---|---|\n");
    std::printf("| measured window | %d s |\n", seconds);
    std::printf("| processes shown | %d (%d of them the scripts under PM2) |\n", cards, underPm2);
    std::printf("| list refreshes seen | %d |\n", refreshes);
    std::printf("| CPU time in the window | %.3f s (%.2f %% of one core) |\n", cpuWindow,
                100.0 * cpuWindow / seconds);
    std::printf("| CPU time in all (set-up, detection, start and stop of the scripts) | %.3f s |\n",
                cpuSeconds() - cpuAtStart);
    std::printf("| longest UI stall | %.1f ms |\n", maxStall);
    std::printf("| p99 lateness of a 5 ms timer | %.1f ms |\n", p99);
    std::printf("| longest UI-thread CPU between two turns of the timer | %.1f ms |\n", longestCpuMs);
    std::printf("scripts stopped afterwards: %d of %d\n", stopped, kScripts);
    std::printf("longest events on the UI thread (CPU):\n");
    for (const TimedApplication::Block& block : app.longest())
        std::printf("  %.1f ms  %s \"%s\", event type %d\n", block.cpuMs, block.className,
                    qPrintable(block.objectName), block.eventType);
    std::printf("longest stall against the 50 ms target: %.2f\n", maxStall / 50.0);
    return maxStall > 50.0 ? 2 : 0;
}
