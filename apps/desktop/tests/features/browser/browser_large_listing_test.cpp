// A folder of 100,000 entries in both layouts and in the controller: every
// step the user takes (a new listing, a progress tick, a search keystroke, a
// tap, select all, a bulk download, a re-sort, the hidden-files toggle, a
// disconnect) leaves the UI thread free, and a hidden layout does no work.
// The bound is a guard against a real freeze; the 50 ms target is the
// benchmark's (bench/browser).

#include "core/theme/qv_motion.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/qv_file_list.h"
#include "l10n/app_localizations.h"

#include "features/browser/browser_controller_fixture.h"
#include "support/run_task.h"
#include "support/thread_stall_meter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

constexpr int kCount = 100000;
// A guard against work growing with the folder, not a speed target (that is
// the benchmark's). The sanitized build is unoptimised and checks every
// access, several times slower: there the guard only catches the quadratic.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kGuardMs = 2000.0;
#else
constexpr double kGuardMs = 250.0;
#endif

QString imageName(int i)
{
    return QStringLiteral("IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
}

// Camera-style names in a scrambled order, as a server lists them.
QList<QVFileItemData> bigRows()
{
    QList<QVFileItemData> rows;
    rows.reserve(kCount);
    for (int i = 0; i < kCount; ++i) {
        const int n = int((qint64(i) * 7919) % kCount);
        rows << QVFileItemData{imageName(n), QVFileType::image, qint64(n), std::nullopt, false};
    }
    return rows;
}

// Pumps events until `done`; the deadline only ends a test that hangs.
template <typename Done> bool pumpUntil(Done done)
{
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThreadPool::globalInstance()->waitForDone(5);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The longest block of UI-thread work (its CPU time) from `step` until its
// outcome is shown.
template <typename Step, typename Done> double longestBlock(const char* what, Step step, Done done)
{
    UiStallMeter meter;
    step();
    meter.tick();
    EXPECT_TRUE(pumpUntil(done)) << what << ": never finished";
    meter.tick();
    std::printf("%-28s longest UI-thread block %.1f ms CPU (%.1f ms wall)\n", what, meter.longestCpuMs,
                meter.longestWallMs);
    return meter.longestCpuMs;
}

class LargeListingScreen : public ::testing::Test
{
protected:
    LargeListingScreen()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        FileBrowserScreen::Params p;
        p.servers = {{"s1", "Production", "sftp", true, true, {}}};
        p.serverId = "s1";
        p.currentPath = "/photos";
        p.onFilesDownload = [this](const QList<QVFileItemData>& entries) { downloaded = entries; };
        p.onFileDownload = [](const QVFileItemData&) {};
        screen = new FileBrowserScreen(p, &window);
        layout->addWidget(screen);
        window.show();
    }
    ~LargeListingScreen() override
    {
        QVMotion::setAnimationsEnabled(true);
        QThreadPool::globalInstance()->waitForDone();
    }

    void setWidth(int width)
    {
        window.resize(width, 800);
        pumpUntil([&] { return screen->width() == width; });
        QCoreApplication::processEvents();
    }
    FileBrowserScreen::State state(const QList<QVFileItemData>& files, int percent = 0) const
    {
        FileBrowserScreen::State s;
        s.servers = screen->params().servers;
        s.serverId = "s1";
        s.currentPath = "/photos";
        s.files = files;
        TransferItemData t;
        t.id = QStringLiteral("t1");
        t.fileName = QStringLiteral("IMG_00001.JPG");
        t.status = TransferItemStatus::active;
        t.totalBytes = 100;
        t.transferredBytes = percent;
        s.transfers = {t};
        return s;
    }
    FileBrowserCompactScreen* compact() const { return screen->compactScreen(); }
    const QList<QVFileItemData>& compactRows() const { return compact()->fileList()->rows(); }

    QWidget window;
    FileBrowserScreen* screen = nullptr;
    QList<QVFileItemData> downloaded;
};

} // namespace

// Finding: the compact layout filtered and re-sorted the whole listing on the
// UI thread at every change, and select all was quadratic.
TEST_F(LargeListingScreen, CompactStepsLeaveTheUiThreadFree)
{
    setWidth(480);
    ASSERT_TRUE(screen->isCompactLayout());
    const QList<QVFileItemData> files = bigRows();

    EXPECT_LT(longestBlock(
                  "compact: folder shown", [&] { screen->setState(state(files)); },
                  [&] { return compactRows().size() == kCount; }),
              kGuardMs);
    EXPECT_EQ(compactRows().first().name, imageName(0)) << "ordered by name";
    EXPECT_EQ(compactRows().last().name, imageName(kCount - 1));

    int percent = 0;
    EXPECT_LT(longestBlock(
                  "compact: progress ticks",
                  [&] {
                      for (int i = 0; i < 4; ++i)
                          screen->setState(state(files, ++percent));
                  },
                  [] { return true; }),
              kGuardMs);

    EXPECT_LT(longestBlock(
                  "compact: search keystroke",
                  [&] { screen->search()->setQuery(QStringLiteral("img_0001")); },
                  [&] { return compactRows().size() == 10; }),
              kGuardMs);
    EXPECT_EQ(compactRows().first().name, imageName(10));
    EXPECT_LT(longestBlock(
                  "compact: search cleared", [&] { screen->search()->close(); },
                  [&] { return compactRows().size() == kCount; }),
              kGuardMs);

    EXPECT_LT(longestBlock(
                  "compact: long press and taps",
                  [&] {
                      compact()->longPressEntry(compactRows().at(0));
                      compact()->tapEntry(compactRows().at(1));
                      compact()->tapEntry(compactRows().at(2));
                  },
                  [] { return true; }),
              kGuardMs);
    EXPECT_EQ(compact()->selectedNames(), (QStringList{imageName(0), imageName(1), imageName(2)}));

    EXPECT_LT(longestBlock(
                  "compact: select all", [&] { compact()->selectAll(); },
                  [&] { return compact()->selectedNames().size() == kCount; }),
              kGuardMs);
    EXPECT_EQ(compact()->selectedNames().mid(0, 4),
              (QStringList{imageName(0), imageName(1), imageName(2), imageName(3)}))
        << "the earlier picks first, then the rows in their order";

    EXPECT_LT(longestBlock(
                  "compact: bulk download", [&] { compact()->performBulkDownload(); },
                  [&] { return downloaded.size() == kCount; }),
              kGuardMs);
    EXPECT_FALSE(compact()->isMultiSelect());
    EXPECT_EQ(downloaded.first().name, files.first().name) << "in listing order";
}

// Finding: the compact layout kept filtering and sorting every change while
// the window was wide; a hidden layout now does nothing until it is shown.
TEST_F(LargeListingScreen, AHiddenLayoutDoesNoWorkUntilShown)
{
    setWidth(480);
    const QList<QVFileItemData> small{{QStringLiteral("a.txt"), QVFileType::file, 1, std::nullopt, false}};
    screen->setState(state(small));
    ASSERT_TRUE(pumpUntil([&] { return compactRows().size() == 1; }));

    setWidth(1280);
    ASSERT_FALSE(screen->isCompactLayout());
    const QList<QVFileItemData> files = bigRows();
    EXPECT_LT(longestBlock(
                  "desktop: folder shown", [&] { screen->setState(state(files)); },
                  [&] { return screen->fileList()->files().size() == kCount; }),
              kGuardMs);
    EXPECT_LT(longestBlock(
                  "desktop: search keystroke",
                  [&] { screen->search()->setQuery(QStringLiteral("img_0001")); },
                  [&] { return screen->fileList()->files().size() == 10; }),
              kGuardMs);
    EXPECT_LT(longestBlock(
                  "desktop: progress ticks",
                  [&] {
                      for (int i = 1; i <= 4; ++i)
                          screen->setState(state(files, i));
                  },
                  [] { return true; }),
              kGuardMs);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(compactRows(), small) << "the hidden compact layout was left alone";

    EXPECT_LT(longestBlock(
                  "compact: shown again", [&] { setWidth(480); }, [&] { return compactRows().size() == 10; }),
              kGuardMs);
    EXPECT_EQ(compactRows().first().name, imageName(10));
    // And the other way round: the hidden desktop list is left alone.
    screen->search()->close();
    ASSERT_TRUE(pumpUntil([&] { return compactRows().size() == kCount; }));
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->fileList()->files().size(), 10);
    setWidth(1280);
    ASSERT_TRUE(pumpUntil([&] { return screen->fileList()->files().size() == kCount; }));
}

namespace {

struct LargeControllerTest : ::testing::Test
{
    BrowserControllerFixture f;
};

QList<bridge::ApiFileEntry> bigFolderListing()
{
    QList<bridge::ApiFileEntry> listing;
    listing.reserve(kCount + 100);
    for (int i = 0; i < kCount; ++i) {
        const int n = int((qint64(i) * 7919) % kCount);
        listing << BrowserControllerFixture::folder(QStringLiteral("DIR_%1").arg(n, 5, 10, QLatin1Char('0')));
    }
    for (int i = 0; i < 100; ++i)
        listing << BrowserControllerFixture::file(QStringLiteral(".hidden-%1").arg(i), quint64(i));
    return listing;
}

} // namespace

// Finding: the desktop browser built the tree of 100,000 sub-folders,
// re-sorted and freed the listing on the UI thread.
TEST_F(LargeControllerTest, TreeSortHiddenFilesAndDisconnectLeaveTheUiThreadFree)
{
    f.settings.showHiddenFiles = true;
    f.engine->answer("listDirectory", bigFolderListing());
    auto& c = f.makeController();
    EXPECT_LT(
        longestBlock(
            "controller: folder and tree", [&] { c.start(); },
            [&] { return c.isConnected() && !c.isLoading() && c.displayFiles().size() == kCount + 100; }),
        kGuardMs);
    ASSERT_EQ(c.folderTree().size(), kCount);
    EXPECT_EQ(c.folderTree().first().name, QStringLiteral("DIR_00000"));
    EXPECT_EQ(c.folderTree().last().name, QStringLiteral("DIR_99999"));

    EXPECT_LT(longestBlock(
                  "controller: caption click",
                  [&] {
                      c.setSort({BrowserSortColumn::name, false});
                  },
                  [&] { return c.displayFiles().constFirst().name == QStringLiteral("DIR_99999"); }),
              kGuardMs);
    EXPECT_EQ(c.displayFiles().constLast().name, QStringLiteral(".hidden-0"));
    EXPECT_EQ(c.listing().sort(), (BrowserSort{BrowserSortColumn::name, false}));

    f.settings.showHiddenFiles = false;
    EXPECT_LT(longestBlock(
                  "controller: hidden files off", [&] { c.settingsChanged(); },
                  [&] { return c.displayFiles().size() == kCount; }),
              kGuardMs);
    EXPECT_EQ(c.displayFiles().constFirst().name, QStringLiteral("DIR_99999")) << "the order stays";

    EXPECT_LT(longestBlock(
                  "controller: disconnect", [&] { runTask(c.serverDisconnect(QStringLiteral("s1"))); },
                  [&] { return !c.isConnected(); }),
              kGuardMs);
    EXPECT_TRUE(c.displayFiles().isEmpty());
    EXPECT_TRUE(c.folderTree().isEmpty());
}

// A re-sort asked for while another is under way, or a listing replaced
// meanwhile, never shows a stale order: the last request wins.
TEST_F(LargeControllerTest, TheLatestSortWinsOverOneStillBeingMade)
{
    f.settings.showHiddenFiles = true;
    f.engine->answer("listDirectory", bigFolderListing());
    auto& c = f.makeController();
    c.start();
    ASSERT_TRUE(pumpUntil([&] { return c.displayFiles().size() == kCount + 100; }));
    c.setSort({BrowserSortColumn::name, false});
    c.setSort({BrowserSortColumn::size, false});
    c.setSort({BrowserSortColumn::name, true});
    runTask(c.refresh());
    c.setSort({BrowserSortColumn::name, false});
    ASSERT_TRUE(f.until([&] { return c.listing().sort() == BrowserSort{BrowserSortColumn::name, false}; }));
    EXPECT_EQ(c.listing().sort(), (BrowserSort{BrowserSortColumn::name, false}));
    EXPECT_EQ(c.displayFiles().constFirst().name, QStringLiteral("DIR_99999"));
    EXPECT_EQ(c.displayFiles().size(), kCount + 100);
}
