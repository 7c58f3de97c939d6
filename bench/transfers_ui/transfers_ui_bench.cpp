// The transfers screen under a live queue: N transfers (default 10,000), of
// which 20 run and report progress four times a second each, as the queue
// polls them; finished ones move to the history and the next queued one
// starts. Snapshots reach the screen the way the queue publishes them: in
// one batch per event-loop turn. The same feed then drives a plain QListView
// over a QStandardItemModel of the same rows, updated as each batch arrives.
//
// For each view: the longest event-loop stall (a 5 ms precise timer that
// records how late it fires), the 99th percentile of that lateness, and the
// viewport repaints per second. Prints both and the ratio of the screen's
// figures to the plain list's. Target: no stall over 50 ms.
//
// Usage: transfers_ui_bench [seconds] [transfers]   (default 10 and 10000)
// Run under a real X server (see run.sh): QT_QPA_PLATFORM=xcb.

#include "core/theme/qv_theme.h"
#include "features/transfers/views/transfers_screen.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

using namespace quorvanth;

namespace {

constexpr int kRunning = 20;
constexpr int kPollMs = 250;
constexpr int kProbeMs = 5;

// A queue of the same shape as the real one, driven by timers: lists of
// running, queued, paused and finished transfers, progress of the running
// ones every 250 ms each (staggered), and batched publication.
class SimulatedQueue : public QObject
{
public:
    std::function<void(const QList<TransferModel>&)> publish;
    QList<TransferModel> active, queued, paused, history;
    int completions = 0;
    int published = 0;

    explicit SimulatedQueue(int total)
    {
        std::mt19937 random(42);
        std::uniform_int_distribution<qint64> size(4 << 20, 48 << 20);
        const int pausedCount = total / 20;
        const int queuedCount = total / 5;
        for (int i = 0; i < total; ++i) {
            TransferModel t;
            t.id = QString::number(1767323045000 + i);
            t.serverId = QStringLiteral("s%1").arg(i % 7);
            t.fileName = QStringLiteral("folder-%1/file-%2.bin").arg(i % 97).arg(i);
            t.direction = i % 3 ? TransferDirection::download : TransferDirection::upload;
            t.totalBytes = size(random);
            if (i < kRunning) {
                t.status = TransferStatus::transferring;
                t.transferredBytes = t.totalBytes / 10 * (i % 9);
                active << t;
            } else if (i < kRunning + queuedCount) {
                t.status = TransferStatus::queued;
                queued << t;
            } else if (i < kRunning + queuedCount + pausedCount) {
                t.status = TransferStatus::paused;
                t.transferredBytes = t.totalBytes / 3;
                paused << t;
            } else {
                t.status = i % 11 == 0 ? TransferStatus::failed : TransferStatus::completed;
                t.transferredBytes = t.status == TransferStatus::completed ? t.totalBytes : 0;
                if (t.status == TransferStatus::failed)
                    t.errorMessage = QStringLiteral("Connection reset by peer");
                history << t;
            }
        }
    }

    void start()
    {
        for (int slot = 0; slot < kRunning; ++slot) {
            // Staggered, as transfers start at different times.
            QTimer::singleShot(slot * kPollMs / kRunning, this, [this, slot] {
                auto* poll = new QTimer(this);
                poll->setTimerType(Qt::PreciseTimer);
                connect(poll, &QTimer::timeout, this, [this, slot] { progress(slot); });
                poll->start(kPollMs);
            });
        }
    }

private:
    void progress(int slot)
    {
        if (slot >= active.size())
            return;
        TransferModel& t = active[slot];
        const qint64 speed = 2 * 1024 * 1024 + slot * 65536;
        t.speedBytesPerSecond = speed;
        t.transferredBytes = std::min(t.totalBytes, t.transferredBytes + speed * kPollMs / 1000);
        if (t.transferredBytes < t.totalBytes) {
            emitLater(t);
            return;
        }
        TransferModel done = t.copyWith({.status = TransferStatus::completed, .speedBytesPerSecond = 0});
        history.prepend(done);
        emitLater(done);
        ++completions;
        if (queued.isEmpty()) {
            active.removeAt(slot);
            return;
        }
        // The next one takes the slot.
        t = queued.takeFirst().copyWith({.status = TransferStatus::transferring, .transferredBytes = 0});
        emitLater(t);
    }

    void emitLater(const TransferModel& t)
    {
        m_batch << t;
        if (m_batch.size() > 1)
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QList<TransferModel> batch = std::exchange(m_batch, {});
                published += int(batch.size());
                publish(batch);
            },
            Qt::QueuedConnection);
    }

    QList<TransferModel> m_batch;
};

struct Figures
{
    double maxStallMs = 0;
    double p99StallMs = 0;
    double paintsPerSecond = 0;
    int completions = 0;
    int snapshots = 0;
};

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop for `seconds` with the latency probe and the feed.
Figures measure(SimulatedQueue& queue, QWidget* window, QWidget* viewport, int seconds)
{
    window->resize(1280, 800);
    window->show();
    // Let the first layout and paint happen before measuring.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    PaintCounter counter;
    viewport->installEventFilter(&counter);
    std::vector<double> lateness;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - kProbeMs));
        last = now;
    });
    probe.start(kProbeMs);
    queue.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    viewport->removeEventFilter(&counter);

    Figures f;
    std::sort(lateness.begin(), lateness.end());
    if (!lateness.empty()) {
        f.maxStallMs = lateness.back();
        f.p99StallMs = lateness[size_t(double(lateness.size() - 1) * 0.99)];
    }
    f.paintsPerSecond = counter.paints / double(clock.elapsed() / 1000.0);
    f.completions = queue.completions;
    f.snapshots = queue.published;
    window->hide();
    return f;
}

QString rowText(const TransferModel& t)
{
    return t.fileName + QStringLiteral(" — ") + toString(t.status) + QStringLiteral(" — ") +
           QString::number(t.progressPercent()) + QLatin1Char('%');
}

Figures runScreen(int seconds, int total)
{
    SimulatedQueue queue(total);
    TransfersScreen::Params params;
    params.source.active = [&queue] { return queue.active; };
    params.source.queued = [&queue] { return queue.queued; };
    params.source.paused = [&queue] { return queue.paused; };
    params.source.history = [&queue] { return queue.history; };
    params.source.maxRetryAttempts = [] { return 3; };
    TransfersScreen screen(std::move(params));
    QHash<QString, QString> names;
    for (int i = 0; i < 7; ++i)
        names.insert(QStringLiteral("s%1").arg(i), QStringLiteral("Server %1").arg(i));
    screen.setServerNames(names);
    queue.publish = [&screen](const QList<TransferModel>& batch) { screen.onTransferUpdates(batch); };
    return measure(queue, &screen, screen.listView()->viewport(), seconds);
}

// The plain peer: one text item per transfer in the same order, changed in
// place on progress, moved to the top of the history on completion.
Figures runPlainList(int seconds, int total)
{
    SimulatedQueue queue(total);
    QStandardItemModel model;
    QHash<QString, QStandardItem*> items;
    for (const auto* list : {&queue.active, &queue.queued, &queue.paused, &queue.history}) {
        for (const TransferModel& t : *list) {
            auto* item = new QStandardItem(rowText(t));
            items.insert(t.id, item);
            model.appendRow(item);
        }
    }
    QListView view;
    view.setModel(&model);
    queue.publish = [&](const QList<TransferModel>& batch) {
        for (const TransferModel& t : batch) {
            QStandardItem* item = items.value(t.id);
            if (!item)
                continue;
            if (t.isFinished()) {
                // Done: leaves its place for the top of the history.
                const int historyStart = int(queue.active.size() + queue.queued.size() + queue.paused.size());
                QList<QStandardItem*> row = model.takeRow(item->row());
                model.insertRow(std::min(historyStart, model.rowCount()), row);
            }
            item->setText(rowText(t));
        }
    };
    return measure(queue, &view, view.viewport(), seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int total = argc > 2 ? std::max(kRunning + 1, std::atoi(argv[2])) : 10000;
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVTheme::apply(false);

    std::printf("platform: %s, %d transfers, %d running at %d Hz each, %d s per view\n",
                qPrintable(QGuiApplication::platformName()), total, kRunning, 1000 / kPollMs, seconds);
    const Figures screen = runScreen(seconds, total);
    const Figures plain = runPlainList(seconds, total);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("| view | longest stall (ms) | p99 lateness (ms) | repaints/s | snapshots | completions |\n");
    std::printf("|---|---|---|---|---|---|\n");
    std::printf("| transfers screen | %.1f | %.1f | %.1f | %d | %d |\n", screen.maxStallMs, screen.p99StallMs,
                screen.paintsPerSecond, screen.snapshots, screen.completions);
    std::printf("| plain QListView | %.1f | %.1f | %.1f | %d | %d |\n", plain.maxStallMs, plain.p99StallMs,
                plain.paintsPerSecond, plain.snapshots, plain.completions);
    std::printf("| screen / plain | %.2f | %.2f | %.2f | | |\n", ratio(screen.maxStallMs, plain.maxStallMs),
                ratio(screen.p99StallMs, plain.p99StallMs),
                ratio(screen.paintsPerSecond, plain.paintsPerSecond));
    std::printf("longest stall of the screen against the 50 ms target: %.2f\n", screen.maxStallMs / 50.0);
    return screen.maxStallMs > 50.0 ? 2 : 0;
}
