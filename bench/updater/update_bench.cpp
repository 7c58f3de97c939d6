// Check + download + verify + install of a 30 MB update from the local account
// service: wall time and the peak resident memory above what the process held
// before. The artefact is incompressible, so it is as large as its payload.
#include "core/utils/clock.h"
#include "features/updater/services/update_service.h"
#include "support/release_signing.h"
#include "support/service_process.h"
#include "support/thread_stall_meter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

using namespace quorvanth;

namespace {

// Looks for the first line that starts with the field name and parses the number after it; stol
// skips the padding and stops at the unit, so "VmRSS:   20480 kB" gives 20480. A field that is not
// there gives -1.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// The version exists only in the text of the bin script, which main reads back to tell which tree
// is installed. The payload is filled in whole 32-bit words (1024 bytes are 256 words), so a size
// that is not a multiple of 4 would end in zero bytes.
void makeTree(const QString& root, const char* version, int payloadBytes)
{
    writeFile(root + "/bin/quorvanth", QByteArray("#!/bin/sh\necho ") + version + "\n", true);
    QByteArray payload(payloadBytes, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()), payloadBytes / 4);
    writeFile(root + "/lib/libquorvanth_app.so", payload);
    writeFile(root + "/share/quorvanth/install-marker", "Quorvanth installed tree\n");
}

// Blocks the caller while a nested event loop serves the task's timers and I/O, then hands back
// its value.
template <class T> T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    // Empty means "not finished yet". When T is itself an optional, as for the update check, a
    // finished task without an offer still fills the outer one.
    std::optional<T> result;
    // The lambda needs a name: the coroutine reaches its captures through this object, so a
    // temporary would dangle after the first suspension.
    auto driveBody = [&]() -> QCoro::Task<void> {
        result = co_await std::move(task);
        loop.quit();
    };
    auto drive = driveBody();
    // A task that finished without suspending has already called quit(), which does nothing to a
    // loop not yet running; exec() would then never return.
    if (!result)
        loop.exec();
    return std::move(*result);
}

// Same scheme for a task without a value; the flag takes the place of the optional.
void run(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    auto driveBody = [&]() -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto drive = driveBody();
    if (!done)
        loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number parses as 0 and is raised to 1, so the statistics at the end
    // always have at least one sample.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // Declared before the service, so it is destroyed after it and the data directory outlives the
    // service object.
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("service"));
    account::test::ServiceProcess service(ACCOUNT_SERVICE_EXE, {"--data-dir", data.toStdString(), "--quiet"});

    const QString next = dir.filePath(QStringLiteral("next"));
    makeTree(next, "0.2.0", 30 * 1024 * 1024);
    // A release key of this run signs the artefact.
    const quorvanth::testing::ReleaseKey key;
    const QString keyFile = dir.filePath(QStringLiteral("release-key.pem"));
    key.writePrivateKey(keyFile);
    QProcess package;
    package.start(QStringLiteral(QV_PACKAGE_SCRIPT),
                  {"--tree", next, "--version", "0.2.0", "--out", dir.filePath("out"), "--publish", data,
                   "--signing-key", keyFile});
    // Allows ten minutes; a script that could not be started also makes the wait return false.
    if (!package.waitForFinished(600000) || package.exitCode() != 0) {
        std::fprintf(stderr, "packaging failed: %s\n", package.readAllStandardError().constData());
        return 1;
    }

    std::vector<double> times;
    double longestStallCpu = 0;
    double longestStallWall = 0;
    long peakExtra = 0;
    qint64 artefactBytes = 0;
    for (int i = 0; i < runs; ++i) {
        // Each run gets its own prefix and download directory, so it starts from 0.1.0 and finds
        // no artefact left by an earlier run.
        const QString prefix = dir.filePath(QStringLiteral("opt%1").arg(i));
        makeTree(prefix + "/quorvanth", "0.1.0", 1024);
        UpdateService::Options options;
        options.apiBase = QUrl(QString::fromStdString(service.apiUrl));
        options.extraCaCertificates =
            QSslCertificate::fromPath(QString::fromStdString(service.caFile.string()));
        options.currentVersion = QStringLiteral("0.1.0");
        options.downloadDirectory = dir.filePath(QStringLiteral("updates%1").arg(i));
        options.installDirectory = prefix + "/quorvanth";
        options.releasePublicKey = key.publicKey();
        // Each run "relaunches" while this process goes on holding the locks of the runs before.
        options.relaunchLockFile = dir.filePath(QStringLiteral("relaunch%1.lock").arg(i));
        // Reports a successful launch without starting anything; together with the empty quit
        // below, this keeps the process alive for the next run.
        options.startDetached = [](const QString&, const QStringList&) { return true; };
        options.quit = [](int) {};
        UpdateService updater(std::make_shared<SystemTimerSource>(), options);

        // The high-water mark starts again from what the process holds now.
        std::ofstream("/proc/self/clear_refs") << "5";
        // Must be read after the reset above and before any update work, since it is the baseline
        // subtracted from VmHWM.
        const long before = statusKiB("VmRSS:");
        QElapsedTimer timer;
        timer.start();
        const auto offer = run(updater.checkForUpdates(QStringLiteral("stable")));
        if (!offer) {
            std::fprintf(stderr, "no update offered\n");
            return 1;
        }
        run(updater.downloadUpdate(*offer, {}));
        {
            // The UI thread's longest block of work while the update installs.
            quorvanth::testing::UiStallMeter stalls;
            run(updater.installUpdate(*offer));
            stalls.tick();
            // The two maxima are kept separately, so the CPU and wall figures may come from
            // different runs.
            longestStallCpu = std::max(longestStallCpu, stalls.longestCpuMs);
            longestStallWall = std::max(longestStallWall, stalls.longestWallMs);
        }
        // Taken before the installed script is read back, so that check is not timed. Nanoseconds
        // become milliseconds.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        peakExtra = std::max(peakExtra, statusKiB("VmHWM:") - before);
        artefactBytes = offer->fileSizeBytes.value_or(0);
        QFile installed(prefix + "/quorvanth/bin/quorvanth");
        installed.open(QIODevice::ReadOnly);
        // The old tree has 0.1.0 in this same file, so finding 0.2.0 shows that it was replaced.
        if (!installed.readAll().contains("0.2.0")) {
            std::fprintf(stderr, "the new tree is not in place\n");
            return 1;
        }
    }
    // Sorting puts the minimum first and the maximum last. With an even count the median is the
    // upper middle one: 4 runs take index 2, the third smallest.
    std::sort(times.begin(), times.end());
    std::printf(
        "artefact %.1f MB, %d runs: median %.0f ms (min %.0f, max %.0f); peak RSS above the start %.1f MiB; "
        "longest UI stall during install %.1f ms CPU (%.1f ms wall; target under 50 ms)\n",
        double(artefactBytes) / 1e6, runs, times[times.size() / 2], times.front(), times.back(),
        double(peakExtra) / 1024.0, longestStallCpu, longestStallWall);
    return 0;
}
