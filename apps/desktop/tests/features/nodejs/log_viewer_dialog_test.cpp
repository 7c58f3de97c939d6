/*
 * Runs the process log viewer against scripted server answers and checks what it shows, fetches,
 * copies and releases. The fixture answers the commands that read process 42's output and counts
 * them; a test connects a server, opens the viewer, presses buttons found by object name and
 * drains events before it looks. Manual completion holds answers back, which makes loading states
 * and closing during a fetch observable. Below a width of 600 the viewer is a page filling the
 * window, from 600 on a dialog, and both forms share one filter, auto-scroll setting and set of
 * lines.
 */
#include "features/nodejs/widgets/log_viewer_dialog.h"

#include "app/wiring/node_js_wiring.h"
#include "features/nodejs/models/log_view_rules.h"
#include "node_dialogs_env.h"
#include "shared/widgets/qv_text.h"
#include "support/back_keys.h"
#include "support/run_task.h"
#include "support/touch.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::NodeDialogsTest;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

// The lines carry no level field, so the level comes from their wording: one line each for INFO,
// WARN, ERROR and DEBUG. The third holds U+202E, which makes a renderer that obeys it display
// "gnp.exe" as "exe.png".
const QString kLogs = QStringLiteral("2024-03-01T10:15:30: Server listening on 3000\n"
                                     "2024-03-01T10:15:31: Warning: slow start\n"
                                     "2024-03-01T10:15:32: Error: boom \u202Egnp.exe\n"
                                     "2024-03-01T10:15:33: [DEBUG] tick\n");

// Supplies the process to view and a server whose replies a test steers through logText and
// failing. Both are read anew for each fetch, so a test can change them between two fetches of the
// same viewer.
class LogViewerDialogTest : public NodeDialogsTest
{
protected:
    LogViewerDialogTest()
    {
        process.pid = 42;
        process.name = QStringLiteral("node");
        process.script = QStringLiteral("/srv/api/server.js");
        answer = [this](const QString& command) {
            // Other commands succeed with empty output and are not counted, which keeps logFetches
            // a count of log reads alone.
            if (!command.contains(QStringLiteral("/proc/42/fd/1")))
                return ok({});
            // Counted before the failure check, so a failed fetch counts too.
            ++logFetches;
            if (failing)
                return Answer{{},
                              std::make_exception_ptr(bridge::ApiError(QStringLiteral("CONNECTION_FAILED"),
                                                                       QStringLiteral("connection reset")))};
            return ok(logText);
        };
    }

    // Opens the viewer; `closed` turns true when its show() completes.
    LogViewerDialog* open()
    {
        // The task is not awaited here. A QCoro coroutine starts at once and runs on after its
        // Task object is dropped, so it stays suspended in show() while the test works with the
        // open dialog.
        showViewer();
        ServersContainer::drainEvents();
        // A dialog closed before is gone, so the open one is found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.findChild<LogViewerDialog*>();
    }
    // A member, not a lambda: the coroutine outlives any local closure.
    QCoro::Task<void> showViewer()
    {
        co_await LogViewerDialog::show(&window, processLogsOf(env.container), process, QStringLiteral("1"));
        // Reached only when show() returns normally. open() does not reset the flag, so a test
        // that opens a second viewer has to clear it first.
        closed = true;
    }
    static QString shownPage(LogViewerDialog* viewer)
    {
        // Pages are told apart by object name, so renaming a page in the viewer breaks these
        // tests.
        return viewer->findChild<QStackedWidget*>()->currentWidget()->objectName();
    }
    static QString textOf(LogViewerDialog* viewer, const char* name)
    {
        return viewer->findChild<QVText*>(QLatin1String(name))->text();
    }
    static void press(LogViewerDialog* viewer, const QString& name)
    {
        auto* button = viewer->findChild<QAbstractButton*>(name);
        // A failed ASSERT leaves only this helper; the calling test goes on to its next line.
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        ServersContainer::drainEvents();
    }
    static QStringList messages(LogViewerDialog* viewer)
    {
        QStringList out;
        // Reads the entries themselves, so a message still holds its raw U+202E here, unlike the
        // text drawn in the log view.
        for (const LogEntry& e : viewer->shownRows())
            out << e.message;
        return out;
    }

    ProcessInfo process;
    QString logText = kLogs;
    bool failing = false;
    int logFetches = 0;
    bool closed = false;
};

} // namespace

TEST_F(LogViewerDialogTest, LevelChipsFilterTheRowsWhileTheCountKeepsEveryLine)
{
    connectTo(QStringLiteral("1"));
    LogViewerDialog* viewer = open();
    ASSERT_NE(viewer, nullptr);
    // The title takes the file name of the script path, /srv/api/server.js, and not the process
    // name "node".
    EXPECT_EQ(textOf(viewer, "logViewerTitle"), QStringLiteral("Logs: server.js"));
    EXPECT_EQ(textOf(viewer, "logViewerPid"), QStringLiteral("PID: 42"));

    struct Step
    {
        const char* chip; // toggled before looking
        QStringList rows;
        const char* page;
        QString empty;
    };
    // The steps build on each other, since each press toggles the filter left by the step before.
    // After ERROR, INFO, WARN and DEBUG nothing is shown; the second ERROR brings back that one
    // level while the other three stay hidden.
    const std::vector<Step> steps{
        {nullptr,
         {"Server listening on 3000", "Warning: slow start", "Error: boom \u202Egnp.exe", "[DEBUG] tick"},
         "logViewerRows",
         {}},
        {"ERROR", {"Server listening on 3000", "Warning: slow start", "[DEBUG] tick"}, "logViewerRows", {}},
        {"INFO", {"Warning: slow start", "[DEBUG] tick"}, "logViewerRows", {}},
        {"WARN", {"[DEBUG] tick"}, "logViewerRows", {}},
        {"DEBUG", {}, "logViewerEmpty", QStringLiteral("No logs match the filter")},
        {"ERROR", {"Error: boom \u202Egnp.exe"}, "logViewerRows", {}},
    };
    for (const Step& step : steps) {
        if (step.chip)
            press(viewer, QStringLiteral("logLevelChip_") + QLatin1String(step.chip));
        const std::string what = step.chip ? step.chip : "all";
        EXPECT_EQ(messages(viewer), step.rows) << what;
        EXPECT_EQ(shownPage(viewer), QLatin1String(step.page)) << what;
        EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("4 log entries")) << what;
        // The stamps run from 10:15:30 to 10:15:33, so the shared prefix "10:15:3" occurs once per
        // drawn row and its count equals the number of rows.
        if (!step.empty.isEmpty()) {
            EXPECT_EQ(textOf(viewer, "logViewerEmptyText"), step.empty) << what;
        } else {
            // The document holds exactly the shown rows.
            EXPECT_EQ(viewer->logView()->toPlainText().count(QStringLiteral("2024-03-01 10:15:3")),
                      step.rows.size())
                << what;
        }
    }
    // A reversing mark from the server is shown, not obeyed.
    const QString shown = viewer->logView()->toPlainText();
    // The last step left the error row on show, so the mark would be in this text if it were drawn
    // as it came.
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_TRUE(shown.contains(QStringLiteral("boom <U+202E>gnp.exe")));
    // Five chip presses later there is still one fetch: filtering works on the lines already held.
    EXPECT_EQ(logFetches, 1);
}

TEST_F(LogViewerDialogTest, CopyAllTakesEveryFetchedLineWhateverTheFilter)
{
    connectTo(QStringLiteral("1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Set before opening, so that the viewer's first fetch stays pending and the copy button is
    // pressed while it is still loading.
    env.engine->setManualCompletion(true);
    LogViewerDialog* viewer = open();
    // Nothing fetched yet: nothing copied, nothing said.
    press(viewer, QStringLiteral("logViewerCopyAll"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(bars->isShowing());
    EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("0 log entries"));
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerLoadingPage"));

    env.engine->completeAll();
    ServersContainer::drainEvents();
    press(viewer, QStringLiteral("logLevelChip_INFO"));
    press(viewer, QStringLiteral("logLevelChip_WARN"));
    press(viewer, QStringLiteral("logViewerCopyAll"));
    // The copy holds the raw U+202E, which only the view replaces. The debug line shows its tag
    // twice because the level is put before a message that already starts with "[DEBUG]". Lines
    // are joined by newlines with none at the end.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("2024-03-01 10:15:30 [INFO] Server listening on 3000\n"
                             "2024-03-01 10:15:31 [WARN] Warning: slow start\n"
                             "2024-03-01 10:15:32 [ERROR] Error: boom \u202Egnp.exe\n"
                             "2024-03-01 10:15:33 [DEBUG] [DEBUG] tick"));
    EXPECT_EQ(bars->currentMessage(), QStringLiteral("Logs copied to clipboard"));
}

TEST_F(LogViewerDialogTest, RefreshFetchesAgainAndShowsWhatComesBack)
{
    connectTo(QStringLiteral("1"));
    LogViewerDialog* viewer = open();
    ASSERT_EQ(viewer->shownRows().size(), 4);

    // Must be set before the press: the answer is worked out when the command is sent, as the
    // count of 2 below shows while that answer is still held back.
    logText = QStringLiteral("2024-03-01T11:00:00: restarted\n");
    env.engine->setManualCompletion(true);
    press(viewer, QStringLiteral("logViewerRefresh"));
    EXPECT_EQ(logFetches, 2);
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerLoadingPage"));
    // The old lines are dropped as soon as the refresh starts, so the count falls to 0 until the
    // new answer arrives.
    EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("0 log entries"));
    env.engine->completeAll();
    ServersContainer::drainEvents();
    EXPECT_EQ(messages(viewer), QStringList{QStringLiteral("restarted")});
    EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("1 log entries"));

    // A refresh that fails says why instead of loading for ever.
    failing = true;
    // With manual completion off the answer arrives by itself, and the drain inside press() is
    // enough to reach the error page.
    env.engine->setManualCompletion(false);
    press(viewer, QStringLiteral("logViewerRefresh"));
    EXPECT_EQ(logFetches, 3);
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerError"));
    EXPECT_TRUE(textOf(viewer, "logViewerErrorText").contains(QStringLiteral("connection reset")));
    EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("0 log entries"));

    failing = false;
    // A failure is not final: the same viewer fetches again and returns to its rows.
    press(viewer, QStringLiteral("logViewerRefresh"));
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerRows"));
}

TEST_F(LogViewerDialogTest, FirstFetchFailureAndNoConnectionShowTheirStates)
{
    // Another server connected: nothing is sent and there is nothing to show.
    connectTo(QStringLiteral("2"));
    LogViewerDialog* viewer = open();
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerEmpty"));
    // Differs from "No logs match the filter", which is for fetched lines that are all hidden.
    EXPECT_EQ(textOf(viewer, "logViewerEmptyText"), QStringLiteral("No logs available"));
    EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("0 log entries"));
    EXPECT_EQ(logFetches, 0);
    // The dialog is really destroyed only once its deferred deletion is sent, and the provider
    // check below depends on that. The drain afterwards runs whatever the deletion set off.
    viewer->close();
    ServersContainer::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServersContainer::drainEvents();
    EXPECT_TRUE(closed);
    // Released with its viewer: the next viewer fetches afresh.
    EXPECT_FALSE(env.container.exists(
        processLogsProvider(ProcessLogsKey{42, std::nullopt, QStringLiteral("1"), std::nullopt})));

    connectTo(QStringLiteral("1"));
    failing = true;
    // The first viewer left this true.
    closed = false;
    viewer = open();
    EXPECT_EQ(shownPage(viewer), QStringLiteral("logViewerError"));
    EXPECT_TRUE(textOf(viewer, "logViewerErrorText").contains(QStringLiteral("connection reset")));
}

TEST_F(LogViewerDialogTest, ClosingWhileAFetchRunsDropsItsAnswer)
{
    connectTo(QStringLiteral("1"));
    env.engine->setManualCompletion(true);
    // A QPointer turns null when its object is deleted, which is how the checks below see that the
    // dialog is gone and not merely hidden.
    QPointer<LogViewerDialog> viewer = open();
    ASSERT_TRUE(viewer);
    press(viewer, QStringLiteral("logViewerClose"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServersContainer::drainEvents();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(viewer);
    // Released with the viewer: the late answer reaches nothing.
    EXPECT_FALSE(env.container.exists(
        processLogsProvider(ProcessLogsKey{42, std::nullopt, QStringLiteral("1"), std::nullopt})));
    // No check follows; the held answer is delivered to prove that it can arrive after the
    // viewer's destruction without touching it.
    env.engine->completeAll();
    ServersContainer::drainEvents();

    // The same for a refresh in flight, closed by the barrier.
    env.engine->setManualCompletion(false);
    closed = false;
    viewer = open();
    // Switched on only after open(), so the first fetch has finished and the refresh alone is left
    // in flight.
    env.engine->setManualCompletion(true);
    press(viewer, QStringLiteral("logViewerRefresh"));
    host->dismissTop();
    ServersContainer::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(viewer);
    env.engine->completeAll();
    ServersContainer::drainEvents();
}

TEST_F(LogViewerDialogTest, AutoScrollFollowsTheEndOnlyWhileOn)
{
    logText.clear();
    // Eighty lines overflow the view, and the ASSERT_GT below confirms it; without a scroll range,
    // value and maximum would both be 0 and the checks would prove nothing.
    for (int i = 0; i < 80; ++i)
        logText += QStringLiteral("2024-03-01T10:15:30: line %1\n").arg(i);
    connectTo(QStringLiteral("1"));
    LogViewerDialog* viewer = open();
    QScrollBar* bar = viewer->logView()->verticalScrollBar();
    ServersContainer::drainEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    press(viewer, QStringLiteral("logViewerAutoScroll"));
    EXPECT_FALSE(viewer->autoScroll());
    // A position away from both ends shows whether the refresh, which replaces the lines, keeps
    // the reader's place or jumps.
    bar->setValue(10);
    press(viewer, QStringLiteral("logViewerRefresh"));
    ServersContainer::drainEvents();
    EXPECT_EQ(bar->value(), 10);

    press(viewer, QStringLiteral("logViewerAutoScroll"));
    EXPECT_TRUE(viewer->autoScroll());
    // Switching back on scrolls to the end at once, without waiting for another fetch.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogViewerDialogTest, FollowsThe600PixelBoundaryKeepingFilterAutoScrollAndLines)
{
    connectTo(QStringLiteral("1"));
    LogViewerDialog* viewer = open();
    ASSERT_FALSE(viewer->isFullScreen());
    // Filter and auto-scroll are both moved off their starting values, so a form that came up with
    // fresh state would be noticed.
    press(viewer, QStringLiteral("logLevelChip_DEBUG"));
    press(viewer, QStringLiteral("logViewerAutoScroll"));
    ASSERT_FALSE(viewer->autoScroll());
    const QStringList shown = messages(viewer);
    ASSERT_EQ(shown.size(), 3);
    const int fetches = logFetches;

    // Width, expected layout: the page fills the window, the dialog does not.
    const struct
    {
        int width;
        bool page;
    } steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    // Each step changes the form: the dialog becomes a page at 599, a dialog at 600, a page at 390
    // and a dialog at 1280. Both directions of the switch therefore run twice, with 599 and 600 on
    // either side of the boundary.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 844);
        ServersContainer::drainEvents();
        EXPECT_EQ(viewer->isFullScreen(), step.page);
        EXPECT_EQ(viewer->geometry() == window.rect(), step.page);
        // The controls of both forms exist all the time and only their visibility changes, so the
        // lookups succeed at each width.
        for (const char* name : {"logViewerPageBar", "logViewerPageFilterBar"})
            EXPECT_EQ(viewer->findChild<QWidget*>(QLatin1String(name))->isVisible(), step.page) << name;
        for (const char* name : {"logViewerCloseIcon", "logLevelChip_INFO", "logViewerAutoScroll",
                                 "logViewerCopyAll", "logViewerClose"})
            EXPECT_EQ(viewer->findChild<QWidget*>(QLatin1String(name))->isVisible(), !step.page) << name;
        EXPECT_TRUE(viewer->findChild<QWidget*>(QStringLiteral("logViewerCount"))->isVisible());
        EXPECT_EQ(textOf(viewer, "logViewerCount"), QStringLiteral("4 log entries"));
        EXPECT_EQ(messages(viewer), shown);
        EXPECT_FALSE(viewer->filter().isShown(NodeLogLevel::debug));
        EXPECT_FALSE(viewer->autoScroll());
        // Both forms' controls show the same state.
        EXPECT_FALSE(viewer->findChild<QAbstractButton*>(QStringLiteral("logPageChip_DEBUG"))->isChecked());
        EXPECT_TRUE(viewer->findChild<QAbstractButton*>(QStringLiteral("logPageChip_INFO"))->isChecked());
        EXPECT_FALSE(
            viewer->findChild<QAbstractButton*>(QStringLiteral("logViewerPageAutoScroll"))->isChecked());
        // Compact rows: the tag and the timestamp first, the message below.
        // (The plain text turns the tag's no-break spaces into spaces.)
        QString text = viewer->logView()->document()->toPlainText();
        // Leading blank lines are layout and not part of a row, so they are removed before the
        // first row is cut out.
        while (text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
        // On the page a row takes two lines of plain text, so sections 0 to 1 are taken. In the
        // dialog the timestamp stands on a line of its own, so section 0 is enough.
        const QString firstRow = text.section(QLatin1Char('\n'), 0, step.page ? 1 : 0);
        EXPECT_EQ(firstRow, step.page ? QStringLiteral(" INFO  2024-03-01 10:15:30\nServer listening on 3000")
                                      : QStringLiteral("2024-03-01 10:15:30"));
    }
    // A switch redraws; it does not fetch again.
    EXPECT_EQ(logFetches, fetches);
}

TEST_F(LogViewerDialogTest, OnACompactWindowThePageBarsRunTheViewerActions)
{
    logText.clear();
    for (int i = 0; i < 80; ++i)
        logText += QStringLiteral("2024-03-01T10:15:30: line %1\n").arg(i);
    connectTo(QStringLiteral("1"));
    // Resized before opening, so the viewer starts as a page instead of switching to one.
    window.resize(390, 844);
    LogViewerDialog* viewer = open();
    ASSERT_TRUE(viewer->isFullScreen());
    EXPECT_EQ(viewer->geometry(), window.rect());
    EXPECT_EQ(textOf(viewer, "logViewerPageTitle"), QStringLiteral("server.js"));
    QScrollBar* bar = viewer->logView()->verticalScrollBar();
    ServersContainer::drainEvents();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Each chip takes taps over a finger's height.
    auto* infoChip = viewer->findChild<QAbstractButton*>(QStringLiteral("logPageChip_INFO"));
    EXPECT_GE(infoChip->height(), 48);

    // The toggle stops following; a refresh then leaves the list where it is.
    press(viewer, QStringLiteral("logViewerPageAutoScroll"));
    EXPECT_FALSE(viewer->autoScroll());
    bar->setValue(10);
    const int fetches = logFetches;
    press(viewer, QStringLiteral("logViewerPageRefresh"));
    ServersContainer::drainEvents();
    EXPECT_EQ(logFetches, fetches + 1);
    EXPECT_EQ(bar->value(), 10);
    // Switching back on jumps to the last line.
    press(viewer, QStringLiteral("logViewerPageAutoScroll"));
    EXPECT_TRUE(viewer->autoScroll());
    EXPECT_EQ(bar->value(), bar->maximum());

    // A chip hides its level in both forms; Copy still takes every line.
    press(viewer, QStringLiteral("logPageChip_INFO"));
    // The generated "line N" entries are all INFO, so hiding this one level empties the view.
    EXPECT_FALSE(viewer->filter().isShown(NodeLogLevel::info));
    EXPECT_FALSE(viewer->findChild<QAbstractButton*>(QStringLiteral("logLevelChip_INFO"))->isChecked());
    EXPECT_EQ(textOf(viewer, "logViewerEmptyText"), QStringLiteral("No logs match the filter"));
    QGuiApplication::clipboard()->clear();
    press(viewer, QStringLiteral("logViewerPageCopy"));
    // Eighty lines joined without a trailing newline hold 79 newlines, so hidden lines are copied
    // too.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 79);

    press(viewer, QStringLiteral("logViewerPageClose"));
    EXPECT_TRUE(closed);
}

// On the page Alt+Left and the mouse's back button leave it as its close
// button does.
TEST_F(LogViewerDialogTest, OnThePageBackKeysLeave)
{
    using namespace quorvanth::testing;
    logText.clear();
    for (int i = 0; i < 80; ++i)
        logText += QStringLiteral("2024-03-01T10:15:30: line %1\n").arg(i);
    connectTo(QStringLiteral("1"));
    window.resize(360, 844);
    LogViewerDialog* viewer = open();
    ASSERT_TRUE(viewer->isFullScreen());
    ServersContainer::drainEvents();
    const std::function<void(QWidget*)> gestures[] = {pressAltLeft, clickMouseBack};
    for (const auto& gesture : gestures) {
        // The first gesture uses the viewer opened above. Each gesture closes its viewer, so the
        // second one needs a new viewer and a cleared flag.
        if (!viewer) {
            closed = false;
            viewer = open();
            ServersContainer::drainEvents();
        }
        viewer->logView()->setFocus();
        // Sent to the viewport, the inner widget of a scroll area that receives its mouse input,
        // so the gesture has to work from within the log text.
        gesture(viewer->logView()->viewport());
        ServersContainer::drainEvents();
        EXPECT_TRUE(closed);
        // The closed dialog may be deleted at any moment, so the pointer is dropped and not used
        // again.
        viewer = nullptr;
    }
}

// On the page a finger scrolls the lines back from their end and on again.
TEST_F(LogViewerDialogTest, OnThePageAFingerScrollsTheLines)
{
    using namespace quorvanth::testing;
    logText.clear();
    for (int i = 0; i < 80; ++i)
        logText += QStringLiteral("2024-03-01T10:15:30: line %1\n").arg(i);
    connectTo(QStringLiteral("1"));
    window.resize(360, 780);
    LogViewerDialog* viewer = open();
    ASSERT_TRUE(viewer->isFullScreen());
    ServersContainer::drainEvents();
    QScrollBar* bar = viewer->logView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Starting at the end gives the downward finger lines to scroll back to; the upward finger
    // then has room to return. The order of the two matters.
    bar->setValue(bar->maximum());
    for (const Finger finger : {Finger::down, Finger::up}) {
        const QPoint moved = fingerScroll(viewer->logView(), finger);
        EXPECT_GT(QPoint::dotProduct(moved, against(finger)), 0)
            << "the lines follow the finger; moved by " << moved.y();
    }
    // Dragging over the lines must not be taken for a gesture that leaves the page.
    EXPECT_FALSE(closed);
}

// A source kept by a view can be called after the app let go of its
// container: it then gives nothing, and a viewer opened through it fails
// instead of reading through a container that is gone.
TEST_F(LogViewerDialogTest, SourcesThatOutliveTheirContainerGiveNothing)
{
    // A container of its own, so it can be destroyed in mid-test while the fixture's stays alive.
    auto container = std::make_unique<ProviderContainer>();
    const ProcessLogsSource logs = processLogsOf(*container);
    const ProcessActionsSource actions = processActionsOf(*container);
    const NodeJsDashboard::Sources sources = nodeJsDashboardSources(*container, QStringLiteral("1"));
    container.reset();
    EXPECT_FALSE(logs(ProcessLogsKey{42, std::nullopt, QStringLiteral("1"), std::nullopt}));
    EXPECT_FALSE(sources.capabilities());
    EXPECT_FALSE(sources.processes());
    EXPECT_FALSE(actions());
    EXPECT_FALSE(sources.actions());
    // The source passed in has lost its container, and runTask lets the exception from show()
    // reach the test.
    EXPECT_THROW(runTask(LogViewerDialog::show(&window, logs, process, QStringLiteral("1"))),
                 std::runtime_error);
    EXPECT_EQ(window.findChild<LogViewerDialog*>(), nullptr);
    // The failure comes before any command is sent to the server.
    EXPECT_TRUE(env.engine->calls().isEmpty());
}
