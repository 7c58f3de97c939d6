// Median time of a no-op round trip through the binding (encode the
// arguments, enter the engine, post the reply from an engine thread, queue it
// to the UI thread, decode it), and memory around bursts of 10,000
// outstanding calls. The fake engine answers every call at once.

#include "fake_engine_control.h"

#include "bridge_generated/engine_lib.h"
#include "bridge_generated/reply_port_registry.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace quorvanth::bridge;

namespace {

// Loads a fake engine library, binds it through EngineLib and drives its API with coroutines on
// the main thread. The first part awaits calls one by one in two reply modes and prints
// percentiles; the second starts whole bursts, samples memory and open ports at their peak, then
// drains and frees them. Both parts share the control object inside the library, whose reply mode
// has to be set before the calls it should affect.
constexpr int kRoundTrips = 20000;
constexpr int kOutstanding = 10000;
constexpr int kBursts = 5;

ConnectionArgs server()
{
    return {QStringLiteral("sftp.example.com"),
            22,
            QStringLiteral("sftp"),
            QStringLiteral("deploy"),
            QStringLiteral("correct horse battery staple"),
            std::nullopt,
            std::nullopt};
}

// Each sample includes building the arguments as well as the call. Space is reserved first so that
// growing the list does not disturb the run.
QCoro::Task<std::vector<double>> roundTrips(EngineLibApi& api)
{
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        co_await api.createDirectory(server(), QStringLiteral("/var/www/releases/2024-06-01"));
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    co_return micros;
}

// QCoro tasks start when they are created, so this only collects calls already under way. The
// vector is taken by reference and must outlive the returned task.
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>>& calls)
{
    for (auto& call : calls)
        co_await call;
}

// The file counts in pages: 5000 pages of 4096 bytes give 20000 KiB.
long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Bytes in use by the program, which can fall while the resident size stays up, because the
// allocator may keep freed pages.
long heapInUseKiB()
{
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    void* library = dlopen(QV_FAKE_PELARIM, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot open the fake engine: %s\n", dlerror());
        return 1;
    }
    auto* control = reinterpret_cast<fake_engine::Control* (*)()>(dlsym(library, "fake_engine_control"))();
    control->reset();

    EngineLib lib;
    // waitFor runs an event loop until the task is done, so the application object has to exist by
    // now.
    QCoro::waitFor(lib.init(library, QStringLiteral(QV_FAKE_PELARIM)));
    EngineLibApi& api = lib.api();

    using AutoReply = fake_engine::Control::AutoReply;
    const std::pair<AutoReply, const char*> modes[] = {
        {AutoReply::fromCall, "reply posted inside the call (the binding alone)"},
        {AutoReply::fromWorker, "reply posted from an engine thread (+ two thread wake-ups)"},
    };
    std::printf("no-op round trip, createDirectory, %d calls each:\n", kRoundTrips);
    for (const auto& [mode, label] : modes) {
        control->setAutoReply(mode);
        std::vector<double> micros = QCoro::waitFor(roundTrips(api));
        std::sort(micros.begin(), micros.end());
        // Of 20000 sorted samples these are indexes 10000, 18000 and 19800.
        std::printf("  %-60s median %6.2f us  p90 %6.2f us  p99 %6.2f us\n", label, micros[micros.size() / 2],
                    micros[micros.size() * 9 / 10], micros[micros.size() * 99 / 100]);
    }

    control->setAutoReply(AutoReply::fromCall);
    std::printf("%d outstanding calls per burst:\n", kOutstanding);
    std::printf("  burst  rss before  rss peak  rss after  heap before  heap peak  heap after  (KiB)  open "
                "ports peak/after\n");
    for (int burst = 1; burst <= kBursts; ++burst) {
        const long rssBefore = residentKiB(), heapBefore = heapInUseKiB();
        std::vector<QCoro::Task<void>> calls;
        calls.reserve(kOutstanding);
        // No event loop runs during this loop, so replies queued to this thread wait and the calls
        // stay outstanding.
        for (int i = 0; i < kOutstanding; ++i)
            calls.push_back(api.createDirectory(server(), QStringLiteral("/var/www/releases/%1").arg(i)));
        const auto openAtPeak = PortRegistry::instance().openCount();
        const long rssPeak = residentKiB(), heapPeak = heapInUseKiB();
        QCoro::waitFor(awaitAll(calls));
        calls.clear();
        // clear keeps the vector's buffer; giving it back too lets the heap figure afterwards be
        // compared with the one before.
        calls.shrink_to_fit();
        std::printf("  %5d  %10ld  %8ld  %9ld  %11ld  %9ld  %10ld         %lld/%lld\n", burst, rssBefore,
                    rssPeak, residentKiB(), heapBefore, heapPeak, heapInUseKiB(),
                    static_cast<long long>(openAtPeak),
                    static_cast<long long>(PortRegistry::instance().openCount()));
    }
    std::printf("engine lists and replies handed out %lld, handed back %lld\n",
                static_cast<long long>(control->allocations()), static_cast<long long>(control->frees()));
    return 0;
}
