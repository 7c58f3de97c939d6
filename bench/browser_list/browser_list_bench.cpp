// The listing of a 100,000-entry folder on a real X server: the time from
// handing over the entries to the first painted frame, and the longest stall
// while scrolling from top to bottom one page at a time (each page: from
// the scroll to the frame that shows it). Our listing in list and grid mode,
// and in the same run a plain QListView over a QStringListModel of the same
// names, as shipped and with uniform item sizes. Prints one line per
// variant and the ratios of ours to the plain view.
//
// Starts its own Xvfb on a display number of its own choosing and uses the
// xcb platform plug-in on it.
// Usage: browser_list_bench [rounds]

#include "core/theme/qv_theme.h"
#include "features/browser/widgets/qv_file_list.h"
#include "l10n/app_localizations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quorvanth;

namespace {

const int kEntries =
    qEnvironmentVariableIsSet("QV_BENCH_ENTRIES") ? qEnvironmentVariableIntValue("QV_BENCH_ENTRIES") : 100000;

// Xvfb on a free display; ended with the benchmark.
class Xvfb
{
public:
    Xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            display += c;
        close(fds[0]);
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string display;

private:
    pid_t m_pid = -1;
};

// Counts the paint events of one widget, so the loop below knows when a
// frame that shows the new state has been painted and flushed.
class PaintWatch : public QObject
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

// Runs the event loop until `watch` has seen a new paint; the paint and the
// flush to the X server happen inside that same round of events.
qint64 nanosUntilPainted(PaintWatch& watch, const std::function<void()>& change)
{
    QElapsedTimer timer;
    const int before = watch.paints;
    timer.start();
    change();
    while (watch.paints == before) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (timer.elapsed() > 60'000) {
            std::fprintf(stderr, "no frame within a minute\n");
            std::exit(1);
        }
    }
    return timer.nsecsElapsed();
}

QList<QVFileItemData> entries()
{
    static const struct
    {
        const char* ext;
        QVFileType type;
    } kinds[] = {
        {".txt", QVFileType::document},   {".png", QVFileType::image}, {".cpp", QVFileType::code},
        {".tar.gz", QVFileType::archive}, {".mp4", QVFileType::media}, {".bin", QVFileType::file},
    };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<QVFileItemData> files;
    files.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        QVFileItemData item;
        const auto& kind = kinds[i % 6];
        const bool folder = i % 17 == 0;
        item.name = QStringLiteral("%1project-asset-%2-with-a-longer-descriptive-name%3")
                        .arg(i % 41 == 0 ? QStringLiteral(".") : QString())
                        .arg(i, 6, 10, QLatin1Char('0'))
                        .arg(folder ? QString() : QLatin1String(kind.ext));
        item.type = folder ? QVFileType::folder : kind.type;
        if (!folder)
            item.size = qint64(i) * 7919 % 5'000'000'000LL;
        item.modified = Timestamp::fromMillisecondsSinceEpoch(now - qint64(i % 400) * 86'400'000LL / 3);
        item.isHidden = item.name.startsWith(QLatin1Char('.'));
        files << item;
    }
    return files;
}

struct Figures
{
    double firstFrameMs = 0;
    double longestStallMs = 0;
    double medianPageMs = 0;
    int pages = 0;
};

// One variant: a shown window, `load` hands the entries over.
Figures measure(QWidget& window, QAbstractItemView* view, const std::function<void()>& load)
{
    window.resize(1280, 800);
    window.show();
    PaintWatch watch;
    PaintWatch windowWatch;
    view->viewport()->installEventFilter(&watch);
    window.installEventFilter(&windowWatch);
    // An exposed, painted window first (our listing shows its empty page).
    while (windowWatch.paints == 0)
        QCoreApplication::processEvents();
    window.removeEventFilter(&windowWatch);

    Figures f;
    f.firstFrameMs = nanosUntilPainted(watch, load) / 1e6;
    if (qEnvironmentVariableIsSet("QV_BENCH_TRACE"))
        std::fprintf(stderr, "first frame %.1f ms\n", f.firstFrameMs);

    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> pages;
    while (bar->value() < bar->maximum()) {
        const int next = std::min(bar->maximum(), bar->value() + bar->pageStep());
        pages.push_back(nanosUntilPainted(watch, [&] { bar->setValue(next); }) / 1e6);
    }
    f.pages = int(pages.size());
    if (!pages.empty()) {
        f.longestStallMs = *std::max_element(pages.begin(), pages.end());
        std::nth_element(pages.begin(), pages.begin() + pages.size() / 2, pages.end());
        f.medianPageMs = pages[pages.size() / 2];
    }
    view->viewport()->removeEventFilter(&watch);
    window.hide();
    return f;
}

Figures ours(QVFileListMode mode, const QList<QVFileItemData>& files)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new QVFileListHeader);
    auto* list = new QVFileList;
    list->setMode(mode);
    column->addWidget(list, 1);
    return measure(window, list->view(), [&] { list->setFiles(files); });
}

Figures plain(bool uniform, const QStringList& names)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new QListView;
    auto* model = new QStringListModel(&window);
    view->setModel(model);
    view->setUniformItemSizes(uniform);
    column->addWidget(view);
    return measure(window, view, [&] { model->setStringList(names); });
}

void print(const char* label, const Figures& f)
{
    std::printf("%-34s first frame %8.1f ms   longest stall %6.1f ms   median page %5.2f ms   (%d pages)\n",
                label, f.firstFrameMs, f.longestStallMs, f.medianPageMs, f.pages);
}

Figures medianOf(std::vector<Figures> runs)
{
    auto mid = [&](auto member) {
        std::vector<double> v;
        for (const Figures& f : runs)
            v.push_back(f.*member);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    Figures m;
    m.firstFrameMs = mid(&Figures::firstFrameMs);
    m.longestStallMs = mid(&Figures::longestStallMs);
    m.medianPageMs = mid(&Figures::medianPageMs);
    m.pages = runs.front().pages;
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    Xvfb xvfb;
    if (xvfb.display.empty()) {
        std::fprintf(stderr, "Xvfb did not start (scripts/install-deps installs it)\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(xvfb.display));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVTheme::apply(true);

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        std::printf("load average: %s", loadavg.readAll().constData());
    std::printf("%d entries, 1280x800 window on Xvfb :%s (xcb), median of %d rounds\n", kEntries,
                xvfb.display.c_str(), rounds);

    const QList<QVFileItemData> files = entries();
    QStringList names;
    names.reserve(files.size());
    for (const QVFileItemData& f : files)
        names << f.name;

    std::vector<Figures> list, grid, peer, peerUniform;
    for (int r = 0; r < rounds; ++r) {
        list.push_back(ours(QVFileListMode::list, files));
        grid.push_back(ours(QVFileListMode::grid, files));
        peer.push_back(plain(false, names));
        peerUniform.push_back(plain(true, names));
    }
    const Figures l = medianOf(list), g = medianOf(grid), p = medianOf(peer), u = medianOf(peerUniform);
    print("QVFileList, list", l);
    print("QVFileList, grid", g);
    print("QListView + QStringListModel", p);
    print("  the same, uniform item sizes", u);
    std::printf("ratios to the plain QListView (first frame / longest stall):\n");
    std::printf("  list %.3f / %.2f   grid %.3f / %.2f\n", l.firstFrameMs / p.firstFrameMs,
                l.longestStallMs / p.longestStallMs, g.firstFrameMs / p.firstFrameMs,
                g.longestStallMs / p.longestStallMs);
    std::printf("ratios to the uniform-size QListView:\n");
    std::printf("  list %.3f / %.2f   grid %.3f / %.2f\n", l.firstFrameMs / u.firstFrameMs,
                l.longestStallMs / u.longestStallMs, g.firstFrameMs / u.firstFrameMs,
                g.longestStallMs / u.longestStallMs);
    std::printf("targets: first frame under 1000 ms, no stall over 50 ms\n");
    return 0;
}
