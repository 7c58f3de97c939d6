/*
 * Puts the browser screen on show and gives tests short ways to act on it and to read what
 * happened. The constructor builds the screen from params(), which ties its callbacks to the calls
 * log, and passes the manual clock on. The helpers then send mouse and key events or replace the
 * state, and let the event queue settle before they return. Time for the screen and the snack bars
 * moves only when a test advances the clock, and the log and the haptic ticks pile up until the
 * test clears or takes them.
 */
#pragma once

// The compact browser in a phone-sized window, for the tests of its widgets.

#include "core/layout/back_request.h"
#include "core/layout/circular_progress.h"
#include "core/layout/long_press.h"
#include "core/layout/overlay_host.h"
#include "core/layout/pull_to_refresh.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/haptics.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/browser_screen_test_support.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/compact/compact_action_sheet.h"
#include "features/browser/views/compact/compact_app_bar_view.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quorvanth::testing {

using T = QVFileType;
using H = HapticImpact;

// Folders get no value in the third field, everything else gets 10. inline lets several test
// sources include this header without defining the function twice.
inline QVFileItemData file(const char* name, QVFileType type = T::file)
{
    return QVFileItemData{QString::fromUtf8(name), type,
                          type == T::folder ? std::nullopt : std::optional<qint64>(10), std::nullopt, false};
}

// A phone-sized window with the overlay and snack-bar hosts, the browser
// screen filling it, a manual clock, a haptic recorder, and every callback
// writing one line to a log.
class CompactScreenTest : public ::testing::Test
{
protected:
    CompactScreenTest()
    {
        // The members are initialised by now, so the callbacks from params() may write to calls.
        // host is filled in by this call.
        screen = showScreen(window, params(), {390, 844}, host);
        bars = new SnackBarHost(&window, &clock);
        // Without an active window there is no focus widget, and back() sends its key to that
        // widget.
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        settle();
        if (compact())
            compact()->setClock(&clock, &clock);
    }
    ~CompactScreenTest() override
    {
        // The overlays go while the window, the clock and the log still exist, and settling
        // handles the events this leaves behind.
        delete host;
        settle();
        // This switch is static and outlives the fixture, so the next test starts with animations
        // on.
        QVMotion::setAnimationsEnabled(true);
    }

    FileBrowserScreen::Params params()
    {
        FileBrowserScreen::Params p;
        p.servers = {{"s1", "Production", "sftp", true, true, {}}};
        p.serverId = "s1";
        p.currentPath = "/home/u";
        // Folders and files are mixed and out of name order, so the sorted rows differ from this
        // listing.
        p.files = {file("notes.txt", T::document), file("docs", T::folder),
                   file("photo.png", T::image),    file("data.bin"),
                   file("archive", T::folder),     file("backup.tar.gz", T::archive)};
        logCommonCallbacks(p, calls);
        p.onFilesDownload = [this](const QList<QVFileItemData>& entries) {
            QStringList names;
            for (const QVFileItemData& e : entries)
                names << e.name;
            // The whole batch makes one line, such as "downloadBatch notes.txt,data.bin", which
            // tells it apart from single downloads.
            calls << "downloadBatch " + names.join(',');
        };
        p.onFilesDropped = [this](const QStringList&) { calls << "dropped"; };
        p.onLeave = logTo(calls, "leave");
        p.onOpenTransfers = logTo(calls, "transfers");
        p.canExtractArchives = true;
        p.confirmDelete = true;
        return p;
    }

    static void settle() { settleEvents(); }
    FileBrowserCompactScreen* compact() const { return screen->compactScreen(); }
    CompactFileList* list() const { return compact()->fileList(); }
    void setWidth(int width)
    {
        // Only the width chooses the layout: 599 is compact, 600 is not.
        window.resize(width, 844);
        settle();
    }
    void setState(const std::function<void(FileBrowserScreen::State&)>& change)
    {
        // Starts from the current state, so whatever change leaves alone keeps its value.
        FileBrowserScreen::State state = screen->params();
        change(state);
        screen->setState(state);
        settle();
    }
    QPoint rowCentre(const char* name) const { return list()->rowRect(QString::fromUtf8(name)).center(); }
    void tapRow(const char* name)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(name));
        settle();
    }
    void longPressRow(const char* name)
    {
        QTest::mousePress(list()->viewport(), Qt::LeftButton, {}, rowCentre(name));
        // The hold passes on the manual clock, without waiting, and must do so before the release,
        // or the press would count as a tap.
        clock.advance(std::chrono::milliseconds(LongPress::holdMs()));
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, rowCentre(name));
        settle();
    }
    QWidget* topOverlay() const
    {
        // Delivers posted events first, so an overlay that is just opening or closing is seen
        // correctly. The result is null when none is open.
        QCoreApplication::sendPostedEvents();
        return host->topContent();
    }
    QVButton* dialogButton(const QString& label) const { return buttonLabelled(topOverlay(), label); }
    void back()
    {
        // The key goes to whatever has the focus, as a user's would: an open dialog gets it before
        // the page does.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
    }

    QWidget window;
    FileBrowserScreen* screen = nullptr;
    OverlayHost* host = nullptr;
    SnackBarHost* bars = nullptr;
    ManualClock clock{1'700'000'000'000'000};
    HapticRecorder haptics;
    QStringList calls;
};

} // namespace quorvanth::testing
