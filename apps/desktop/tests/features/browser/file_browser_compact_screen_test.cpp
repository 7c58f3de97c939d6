// The compact browser through its widgets: the switch at 600 pixels with the
// state kept, multi-select and the bulk actions, the back steps on a manual
// clock, the haptic ticks, the body states and the action sheet.

#include "features/browser/compact_screen_fixture.h"

#include "features/browser/browser_controller_fixture.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_text.h"
#include "support/run_task.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

TEST_F(CompactScreenTest, SwitchesAt600PixelsAndKeepsItsState)
{
    ASSERT_TRUE(compact());
    EXPECT_TRUE(screen->isCompactLayout());
    EXPECT_FALSE(screen->acceptDrops()) << "no drop target in the compact layout";

    // The desktop's selection and the shared search, made on the desktop.
    setWidth(600);
    EXPECT_FALSE(screen->isCompactLayout());
    EXPECT_TRUE(screen->acceptDrops());
    screen->toggleSelected("notes.txt");
    screen->showSearch();
    screen->search()->setQuery("a");
    settle();

    setWidth(599);
    ASSERT_TRUE(screen->isCompactLayout());
    EXPECT_TRUE(compact()->isVisible());
    EXPECT_TRUE(compact()->searchField()->isVisible());
    EXPECT_EQ(compact()->searchField()->text(), "a");
    QStringList shown;
    for (const QVFileItemData& e : list()->rows())
        shown << e.name;
    EXPECT_EQ(shown, (QStringList{"archive", "backup.tar.gz", "data.bin"}));

    // Multi-select made in the compact layout survives a round trip too.
    longPressRow("data.bin");
    ASSERT_TRUE(compact()->isMultiSelect());
    setWidth(800);
    EXPECT_FALSE(screen->isCompactLayout());
    EXPECT_EQ(screen->selectedNames(), QStringList{"notes.txt"});
    EXPECT_TRUE(screen->search()->isActive());
    EXPECT_EQ(screen->search()->query(), "a");
    setWidth(599);
    EXPECT_TRUE(compact()->isMultiSelect());
    EXPECT_EQ(compact()->selectedNames(), QStringList{"data.bin"});
    EXPECT_EQ(compact()->appBar()->title(), "1 selected");

    // The desktop's keys stay out of the compact layout.
    calls.clear();
    QKeyEvent refresh(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    QApplication::sendEvent(compact(), &refresh);
    EXPECT_TRUE(calls.isEmpty());

    // A listing of another folder ends a selection of this one.
    setState([](auto& s) { s.currentPath = "/home"; });
    EXPECT_FALSE(compact()->isMultiSelect());
}

// Multi-select comes and goes without moving the rows under the finger: the
// strip under the bar gave its room to the rows, which jumped up by its
// height, so the tap after a long press selected the row below the one seen.
TEST_F(CompactScreenTest, ALongPressLeavesTheRowsUnderThePointer)
{
    for (const bool searching : {false, true}) {
        SCOPED_TRACE(searching ? "search strip" : "path strip");
        if (searching)
            compact()->showSearch();
        settle();
        auto seenAt = [&](const char* name) {
            return list()->viewport()->mapTo(&window, list()->rowRect(QString::fromUtf8(name)).topLeft());
        };
        const QPoint pressed = seenAt("photo.png");
        const QPoint below = seenAt("data.bin");
        longPressRow("photo.png");
        ASSERT_TRUE(compact()->isMultiSelect());
        EXPECT_EQ(seenAt("photo.png"), pressed);
        EXPECT_EQ(seenAt("data.bin"), below);

        // A tap where data.bin was seen selects data.bin.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->viewport()->mapFrom(&window, below + QPoint(100, 20)));
        settle();
        EXPECT_EQ(compact()->selectedNames(), (QStringList{"photo.png", "data.bin"}));

        compact()->exitMultiSelect();
        settle();
        EXPECT_EQ(seenAt("photo.png"), pressed) << "the rows moved when multi-select ended";
        if (searching)
            compact()->hideSearch();
    }
}

TEST_F(CompactScreenTest, LongPressTapsAndBulkActions)
{
    screen->showSearch();
    settle();
    longPressRow("notes.txt");
    ASSERT_TRUE(compact()->isMultiSelect());
    EXPECT_EQ(haptics.take(), QList<H>{H::medium});
    EXPECT_TRUE(calls.isEmpty()) << "the release that ends a long press is no tap";
    EXPECT_FALSE(compact()->searchField()->isVisible()) << "the multi-select bar has no strip";
    EXPECT_TRUE(screen->search()->isActive()) << "multi-select does not end the search";

    // Taps toggle while multi-select is on; a long press adds nothing.
    tapRow("docs");
    tapRow("data.bin");
    longPressRow("photo.png");
    EXPECT_EQ(compact()->selectedNames(), (QStringList{"notes.txt", "docs", "data.bin"}));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(compact()->appBar()->title(), "3 selected");

    // Bulk download: one batch of the files, folders left out.
    compact()->appBar()->button("compactDownloadSelected")->click();
    settle();
    EXPECT_EQ(calls, QStringList{"downloadBatch notes.txt,data.bin"});
    EXPECT_EQ(haptics.take(), QList<H>{H::medium});
    EXPECT_FALSE(compact()->isMultiSelect());

    // Select all takes only what the search shows.
    calls.clear();
    longPressRow("notes.txt");
    screen->search()->setQuery(".b");
    settle();
    compact()->appBar()->button("compactSelectAll")->click();
    settle();
    EXPECT_EQ(compact()->selectedNames(), (QStringList{"notes.txt", "data.bin"}));

    // Bulk delete: one question for the batch; cancelled, nothing happens.
    haptics.take();
    compact()->appBar()->button("compactDeleteSelected")->click();
    settle();
    ASSERT_TRUE(qobject_cast<QVDialog*>(topOverlay()));
    dialogButton("Cancel")->click();
    settle();
    EXPECT_FALSE(topOverlay());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(haptics.ticks().isEmpty());
    EXPECT_TRUE(compact()->isMultiSelect());

    // Confirmed: a heavy tick, then every selected entry in listing order.
    compact()->appBar()->button("compactDeleteSelected")->click();
    settle();
    ASSERT_TRUE(topOverlay());
    dialogButton("Delete")->click();
    settle();
    EXPECT_FALSE(topOverlay()) << "one confirmation for the whole batch";
    EXPECT_EQ(calls, (QStringList{"delete notes.txt", "delete data.bin"}));
    EXPECT_EQ(haptics.take(), QList<H>{H::heavy});
    EXPECT_FALSE(compact()->isMultiSelect());

    // Without the confirmation setting: at once, and no tick.
    calls.clear();
    setState([](auto& s) { s.confirmDelete = false; });
    longPressRow("data.bin");
    haptics.take();
    compact()->appBar()->button("compactDeleteSelected")->click();
    settle();
    EXPECT_FALSE(topOverlay());
    EXPECT_EQ(calls, QStringList{"delete data.bin"});
    EXPECT_TRUE(haptics.ticks().isEmpty());

    // Deselecting the last entry ends multi-select.
    longPressRow("data.bin");
    tapRow("data.bin");
    EXPECT_FALSE(compact()->isMultiSelect());
}

TEST_F(CompactScreenTest, BackStepsOutThenWarnsThenLeaves)
{
    setState([](auto& s) { s.currentPath = "/srv/data"; });
    compact()->showSearch();
    settle();
    longPressRow("data.bin");
    haptics.take();
    ASSERT_TRUE(compact()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == compact());

    back();
    EXPECT_FALSE(compact()->isMultiSelect());
    EXPECT_TRUE(screen->search()->isActive());
    back();
    EXPECT_FALSE(screen->search()->isActive());
    EXPECT_TRUE(calls.isEmpty());
    back();
    EXPECT_EQ(calls, QStringList{"navigate /srv"});

    // At the top: the first back only warns, the second within 2 s leaves.
    calls.clear();
    setState([](auto& s) { s.currentPath = "/"; });
    back();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(haptics.take(), QList<H>{H::light});
    EXPECT_EQ(bars->currentMessage(), "Press back again to leave this server");
    clock.advance(std::chrono::milliseconds(1999));
    back();
    EXPECT_EQ(calls, QStringList{"leave"});
    EXPECT_TRUE(haptics.ticks().isEmpty());

    // Two seconds or more after the warning: another warning.
    calls.clear();
    back();
    clock.advance(std::chrono::milliseconds(2000));
    back();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(haptics.take(), (QList<H>{H::light, H::light}));

    // Alt+Left and the mouse's back button ask the same.
    calls.clear();
    clock.advance(std::chrono::milliseconds(5000));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::BackButton, Qt::BackButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &press);
    settle();
    EXPECT_EQ(calls, QStringList{"leave"});
}

TEST_F(CompactScreenTest, BackKeysBelongToADialogWhileOneIsOpen)
{
    compact()->showSearch();
    settle();
    compact()->showFileActionSheet(file("data.bin"));
    settle();
    ASSERT_TRUE(qobject_cast<CompactActionSheet*>(topOverlay()));
    back();
    EXPECT_FALSE(topOverlay()) << "Escape closed the sheet";
    EXPECT_TRUE(screen->search()->isActive()) << "and did not reach the page";
}

TEST_F(CompactScreenTest, HapticTicksPerAction)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        QStringList calls;
        QList<H> ticks;
    };
    const std::vector<Case> cases{
        {"a tap on a previewable file previews",
         [this] { tapRow("photo.png"); },
         {"preview photo.png"},
         {H::light}},
        {"a tap on a folder opens it", [this] { tapRow("docs"); }, {"navigate /home/u/docs"}, {}},
        {"the upload button",
         [this] {
             compact()->uploadButton()->setFocus();
             QTest::mouseClick(compact()->uploadButton(), Qt::LeftButton);
         },
         {"upload"},
         {H::light}},
        {"the sheet's download",
         [this] { compact()->runSheetAction(file("data.bin"), BrowserContextAction::download); },
         {"download data.bin"},
         {H::light}},
        {"the sheet's preview",
         [this] { compact()->runSheetAction(file("notes.txt"), BrowserContextAction::preview); },
         {"preview notes.txt"},
         {H::light}},
        {"the sheet's edit",
         [this] { compact()->runSheetAction(file("notes.txt"), BrowserContextAction::edit); },
         {"edit notes.txt"},
         {}},
        {"a long press enters multi-select", [this] { longPressRow("data.bin"); }, {}, {H::medium}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        haptics.take();
        c.act();
        settle();
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(haptics.take(), c.ticks);
        compact()->exitMultiSelect();
    }

    // A single delete: medium, after the confirmation, never when cancelled.
    calls.clear();
    compact()->runSheetAction(file("data.bin"), BrowserContextAction::remove);
    settle();
    ASSERT_TRUE(topOverlay());
    dialogButton("Cancel")->click();
    settle();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(haptics.ticks().isEmpty());
    compact()->runSheetAction(file("data.bin"), BrowserContextAction::remove);
    settle();
    dialogButton("Delete")->click();
    settle();
    EXPECT_EQ(calls, QStringList{"delete data.bin"});
    EXPECT_EQ(haptics.take(), QList<H>{H::medium});
}

TEST_F(CompactScreenTest, BodyFollowsTheConnectionAndTheListing)
{
    struct Case
    {
        const char* what;
        std::function<void(FileBrowserScreen::State&)> change;
        const char* query;
        const char* body;
        bool upload;
    };
    const std::vector<Case> cases{
        {"rows", {}, "", "rows", true},
        {"a query without matches", {}, "zzz", "noMatch", true},
        {"an empty folder, whatever the query", [](auto& s) { s.files.clear(); }, "zzz", "empty", true},
        {"loading an empty listing",
         [](auto& s) {
             s.files.clear();
             s.isLoading = true;
         },
         "", "spinner", true},
        {"loading keeps the rows", [](auto& s) { s.isLoading = true; }, "", "rows", true},
        {"not connected: welcome",
         [](auto& s) {
             s.notConnected = true;
             s.files.clear();
         },
         "", "welcome", false},
        {"an error wins over everything",
         [](auto& s) {
             s.connectionError = QStringLiteral("Connection refused");
             s.isLoading = true;
             s.files.clear();
         },
         "", "error", false},
    };
    const FileBrowserScreen::State start = screen->params();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBrowserScreen::State s = start;
        if (c.change)
            c.change(s);
        screen->setState(s);
        screen->search()->setQuery(QString::fromUtf8(c.query));
        settle();
        EXPECT_EQ(compact()->bodyState(), QString::fromUtf8(c.body));
        EXPECT_EQ(compact()->uploadButton()->isVisible(), c.upload);
    }
    // The error page: the error's own text, Retry and Edit Server.
    calls.clear();
    auto* retry = compact()->findChild<QVButton*>("compactRetry");
    ASSERT_TRUE(retry && retry->isVisible());
    retry->click();
    compact()->findChild<QVButton*>("compactEditServer")->click();
    EXPECT_EQ(calls, (QStringList{"retry", "editServer s1"}));
}

// The floating upload button covers the list's bottom right corner, where
// the last row's more button sits once the list is scrolled to its end:
// the list scrolls on until that row clears the button.
TEST_F(CompactScreenTest, TheLastRowScrollsClearOfTheUploadButton)
{
    for (int count : {3, 11, 12, 13, 40}) {
        SCOPED_TRACE(count);
        setState([count](auto& s) {
            s.files.clear();
            for (int i = 0; i < count; ++i)
                s.files << file(qPrintable(QStringLiteral("entry-%1").arg(i, 2, 10, QChar('0'))), T::folder);
        });
        QScrollBar* bar = list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
        const QString last = QStringLiteral("entry-%1").arg(count - 1, 2, 10, QChar('0'));
        const QRect row = list()->rowRect(last);
        EXPECT_TRUE(list()->viewport()->rect().contains(row)) << "the last row is not shown whole";
        const QRect more(list()->viewport()->mapTo(compact(), list()->moreButtonRect(last).topLeft()),
                         list()->moreButtonRect(last).size());
        EXPECT_FALSE(more.intersects(compact()->uploadButton()->geometry()))
            << "the upload button covers the last row's more button";
        // The room below the last row is blank: a tap there opens nothing.
        calls.clear();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          QPoint(row.center().x(), row.bottom() + 20));
        settle();
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        if (count == 3) {
            EXPECT_EQ(bar->maximum(), 0) << "a short list gains no room to scroll";
        }
    }
}

TEST_F(CompactScreenTest, ActionSheetOffersTheEntrysActionsAndActsAfterClosing)
{
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->moreButtonRect("backup.tar.gz").center());
    settle();
    auto* sheet = qobject_cast<CompactActionSheet*>(topOverlay());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actions(), compactSheetActions(file("backup.tar.gz", T::archive), true));
    // Along the bottom edge, the window's width.
    EXPECT_EQ(sheet->geometry().bottom(), host->height() - 1);
    EXPECT_EQ(sheet->width(), 390);
    QTest::mouseClick(sheet->row(BrowserContextAction::extract), Qt::LeftButton);
    settle();
    EXPECT_FALSE(topOverlay());
    EXPECT_EQ(calls, QStringList{"extract backup.tar.gz"});

    // A file that cannot be previewed opens the sheet on a tap; rename asks
    // with the browser's name rule and sends the trimmed name.
    calls.clear();
    tapRow("data.bin");
    sheet = qobject_cast<CompactActionSheet*>(topOverlay());
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->row(BrowserContextAction::rename), Qt::LeftButton);
    settle();
    auto* edit = topOverlay()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->setText("  a/b  ");
    dialogButton("Rename")->click();
    settle();
    EXPECT_TRUE(topOverlay()) << "a name with a slash is refused";
    edit->setText("  data.old  ");
    dialogButton("Rename")->click();
    settle();
    EXPECT_EQ(calls, QStringList{"rename data.bin data.old"});
}

// A menu choice runs once the menu has closed, by when the connection may
// have gone: the file actions are asked again then, by the desktop's rules,
// rather than trusting what the menu showed.
TEST_F(CompactScreenTest, MenuFileActionsAreAskedAgainWhenTheyRun)
{
    using E = CompactMenuEntry;
    struct Case
    {
        const char* state;
        std::function<void(FileBrowserScreen::Params&)> change;
        QStringList expected;
    };
    const Case cases[] = {
        {"browsing", {}, {"refresh", "newFolder", "newFile", "ssh"}},
        {"not connected", [](auto& p) { p.notConnected = true; }, {"refresh"}},
        {"connection error", [](auto& p) { p.connectionError = "gone"; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FileBrowserScreen::Params p = params();
        p.isSSHConsoleSupported = true;
        p.onOpenSSHConsole = [this] { calls << "ssh"; };
        screen->setParams(p);
        EXPECT_EQ(compactMenuEntries(p).mid(0, 4), (QList<E>{E::refresh, E::newFolder, E::newFile, E::ssh}));
        // The state changes while the menu is open.
        if (c.change)
            c.change(p);
        screen->setParams(p);
        calls.clear();
        for (const E e : {E::refresh, E::newFolder, E::newFile, E::ssh})
            compact()->runMenuEntry(e);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST_F(CompactScreenTest, MenuAndBarsRunTheirCallbacks)
{
    QMenu* menu = compact()->createMoreMenu();
    QList<int> shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            shown << action->data().toInt();
    }
    QList<int> expected;
    for (CompactMenuEntry e : compactMenuEntries(screen->params())) {
        if (e != CompactMenuEntry::divider)
            expected << int(e);
    }
    EXPECT_EQ(shown, expected);
    delete menu;
    for (CompactMenuEntry e : {CompactMenuEntry::refresh, CompactMenuEntry::editServer,
                               CompactMenuEntry::disconnect, CompactMenuEntry::settings})
        compact()->runMenuEntry(e);
    compact()->appBar()->button("compactTransfers")->click();
    compact()->appBar()->button("compactBack")->click();
    settle();
    EXPECT_EQ(calls,
              (QStringList{"refresh", "editServer s1", "disconnect s1", "settings", "transfers", "leave"}));

    // The breadcrumb opens a folder above.
    EXPECT_EQ(compact()->breadcrumb()->path(), "/home/u");
    // The search toggle opens and closes the search strip.
    compact()->appBar()->button("compactSearchToggle")->click();
    settle();
    EXPECT_TRUE(compact()->searchField()->isVisible());
    compact()->appBar()->button("compactSearchToggle")->click();
    settle();
    EXPECT_FALSE(screen->search()->isActive());
    EXPECT_TRUE(compact()->breadcrumb()->isVisible());
}

// A bar never covers the floating upload button, at any compact size, as
// the window changes under a bar that shows, and takes the bottom again
// once the button is gone.
TEST_F(CompactScreenTest, SnackBarsSitAboveTheUploadButton)
{
    const auto inWindow = [this](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    bars->showSnackBar({"Download started: notes.txt", std::chrono::milliseconds(4000), "Undo", [] {}, {}});
    settle();
    ASSERT_TRUE(bars->isShowing());
    const struct
    {
        int width, height;
    } sizes[] = {{390, 844}, {480, 800}, {360, 640}, {599, 900}, {320, 568}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width).arg(size.height).toStdString());
        window.resize(size.width, size.height);
        settle();
        QWidget* upload = compact()->uploadButton();
        ASSERT_TRUE(upload->isVisible());
        EXPECT_FALSE(inWindow(bars).intersects(inWindow(upload)))
            << "the bar ends at " << inWindow(bars).bottom() << ", the button starts at "
            << inWindow(upload).top();
        EXPECT_TRUE(window.rect().contains(inWindow(bars)));
    }
    // Not connected: no button, and the bar goes back to the bottom edge.
    window.resize(390, 844);
    setState([](auto& s) { s.notConnected = true; });
    ASSERT_FALSE(compact()->uploadButton()->isVisible());
    EXPECT_EQ(inWindow(bars).bottom(), window.height() - 16 - 1);
    setState([](auto& s) { s.notConnected = false; });
    EXPECT_FALSE(inWindow(bars).intersects(inWindow(compact()->uploadButton())));
}

// A compact window has no sidebar: its welcome asks for the button it shows,
// in every language.
TEST_F(CompactScreenTest, TheWelcomeAsksForItsConnectButtonNotASidebar)
{
    setState([](auto& s) {
        s.notConnected = true;
        s.files.clear();
    });
    auto* welcome = compact()->findChild<QVEmptyState*>(QStringLiteral("compactWelcome"));
    ASSERT_TRUE(welcome && welcome->isVisible());
    QStringList texts;
    for (const QVText* text : welcome->findChildren<QVText*>())
        texts << text->text();
    const AppLocalizations& en = appLocalizationsEn();
    EXPECT_TRUE(texts.contains(en.browser_welcomeMessageCompact())) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.join(' ').contains(QStringLiteral("sidebar"), Qt::CaseInsensitive));
    for (const char* language : {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"}) {
        SCOPED_TRACE(language);
        const AppLocalizations& l10n = lookupAppLocalizations(QLocale(QString::fromLatin1(language)));
        EXPECT_TRUE(l10n.browser_welcomeMessageCompact().contains(l10n.browser_connect()))
            << l10n.browser_welcomeMessageCompact().toStdString();
    }
}

// The batch goes to the real controller: one download-folder question for
// the whole selection, one transfer per file.
TEST(CompactBulkDownload, AsksForTheDownloadFolderOnce)
{
    BrowserControllerFixture f;
    f.ui->pickedFolder = f.dir.filePath("downloads");
    QDir().mkpath(*f.ui->pickedFolder);
    BrowserController& c = f.connected({f.file("a.txt", 1), f.file("b.txt", 2), f.folder("docs")});
    AppLocalizations::setCurrent(appLocalizationsEn());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    FileBrowserScreen::Params p;
    p.serverId = "s1";
    p.currentPath = c.currentPath();
    p.files = c.displayFiles();
    p.onFileDownload = [&c](const QVFileItemData& e) {
        runDetached(c.fileDownload(e), qvBrowser(), "download");
    };
    p.onFilesDownload = [&c](const QList<QVFileItemData>& entries) {
        runDetached(c.fileDownloads(entries), qvBrowser(), "download");
    };
    auto* screen = new FileBrowserScreen(p, &window);
    layout->addWidget(screen);
    window.resize(390, 844);
    window.show();
    QCoreApplication::processEvents();
    FileBrowserCompactScreen* compact = screen->compactScreen();
    ASSERT_TRUE(compact);
    compact->enterMultiSelect(QVFileItemData{"a.txt", T::file, 1, std::nullopt, false});
    compact->toggleSelection(QVFileItemData{"b.txt", T::file, 2, std::nullopt, false});
    compact->toggleSelection(QVFileItemData{"docs", T::folder, std::nullopt, std::nullopt, false});
    compact->performBulkDownload();
    ASSERT_TRUE(f.until([&] { return !c.serverTransfers().isEmpty() && f.transfersDelivered(); }));
    EXPECT_EQ(f.ui->folderPickerStarts.size(), 1);
    QStringList queued;
    for (const auto& t : c.serverTransfers())
        queued << QFileInfo(t.localPath).fileName();
    EXPECT_EQ(queued, (QStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(f.ui->messageTexts(), QStringList{"2 downloads started"}) << "one bar for the batch";
}
