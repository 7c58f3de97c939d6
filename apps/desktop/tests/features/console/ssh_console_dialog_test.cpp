/*
 * Drives the console dialog with keys, clicks, wheel and touch inside a test window, and checks
 * what reaches the screen, the engine and the store. A typed or saved command goes from the dialog
 * to its session, which calls the fake engine; the answer comes back as lines in the output view.
 * Answers prepared with answer() arrive by themselves, while manual completion holds them until
 * completeAll(). The window's width picks the layout, dialog or full-screen page. Tests fill the
 * store before open(), then call settle() so that queued work runs before they check.
 */
#include "features/console/views/ssh_console_dialog.h"

#include "core/layout/input_panel.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_style_sheet.h"
#include "fake_engine_api.h"
#include "features/console/services/console_session.h"
#include "features/console/views/ssh_console_page_parts.h"
#include "shared/widgets/qv_icon_button.h"
#include "support/back_keys.h"
#include "support/dialog_window_test.h"
#include "support/touch.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;

namespace {

// Holds one dialog at a time with the engine and store it talks to. The store outlives the dialog,
// so a test can close the console, change what is saved and open it again.
class SshConsoleDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // Shows the console for one server and leaves the dialog on top of the host. The server id
    // selects the saved commands, and the initial directory "/srv" explains the "cd -- '/srv' && "
    // in front of each command the engine receives.
    void open(const QString& serverId)
    {
        ConsoleParams p;
        p.server.host = QStringLiteral("h");
        p.server.port = 22;
        p.server.username = QStringLiteral("ada");
        p.server.serverId = serverId;
        p.serverName = QStringLiteral("Box");
        p.initialDirectory = QStringLiteral("/srv");
        task = watch(SshConsoleDialog::show(&window, p, engine, nullptr, &store));
        settle();
        dialog = qobject_cast<SshConsoleDialog*>(host->topContent());
        ASSERT_TRUE(dialog);
    }
    // Waits for the task that show() returns, so closed turns true only when the dialog has really
    // finished. open() does not set it back: a test that opens the console again and checks closed
    // must reset it first.
    QCoro::Task<void> watch(QCoro::Task<void> shown)
    {
        co_await std::move(shown);
        closed = true;
    }
    // Runs the event loop four times, because a handler run in one round can queue further work
    // that only a later round delivers.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The key toolbar's key with this label or tooltip.
    ConsoleKey* key(const QString& name) const
    {
        // The match is exact and the first key found wins. A name that no key carries gives null,
        // which callers check before they read the key's size.
        for (ConsoleKey* k : dialog->keyToolbar()->findChildren<ConsoleKey*>()) {
            if (k->text() == name || k->toolTip() == name)
                return k;
        }
        return nullptr;
    }
    // Reads the commands from the calls the fake engine recorded, so they include the directory
    // prefix and not just what was typed. Cancelled commands stay in the list, since they were
    // sent.
    QStringList commandsSent() const
    {
        QStringList out;
        for (const auto& call : engine->callsOf(QStringLiteral("executeSshCommandCancellable")))
            out << call.args.value(QStringLiteral("command")).toString();
        return out;
    }

    QTemporaryDir dir;
    // Members are built in the order they are declared, so dir must stay above store, which takes
    // its path. Destruction runs the other way round, and the directory outlasts the store.
    KeyValueBoxStore store{dir.path()};
    std::shared_ptr<FakeEngineApi> engine = std::make_shared<FakeEngineApi>();
    // Becomes null by itself when the dialog is destroyed, so it does not dangle between a close
    // and the next open().
    QPointer<SshConsoleDialog> dialog;
    QCoro::Task<void> task;
    bool closed = false;
};

} // namespace

TEST_F(SshConsoleDialogTest, TypingRunsCommandsAndArrowsBrowseTheHistory)
{
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("out\n"), {}});
    open(QStringLiteral("s1"));
    EXPECT_TRUE(
        dialog->outputView()->toPlainText().startsWith(QStringLiteral("--- SSH Console: ada@h:22 ---")));
    for (const char* command : {"ls", "pwd"}) {
        dialog->input()->setFocus();
        QTest::keyClicks(dialog->input(), QString::fromLatin1(command));
        QTest::keyClick(dialog->input(), Qt::Key_Return);
        settle();
        settle();
    }
    // Each command carries the directory change itself: "ls" goes out as "cd -- '/srv' && ls", and
    // "pwd" gets the same prefix again.
    EXPECT_EQ(commandsSent(), (QStringList{"cd -- '/srv' && ls", "cd -- '/srv' && pwd"}));
    // The answer was "out\n", yet the view ends in "out": the final line break of a command's
    // output does not show as an empty line.
    EXPECT_TRUE(dialog->outputView()->toPlainText().endsWith(QStringLiteral("$ pwd\nout")));
    // The history is now ls, pwd. Up gives pwd and then ls; the first Down returns to pwd and the
    // second goes past the newest entry, which empties the input.
    QTest::keyClick(dialog->input(), Qt::Key_Up);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("pwd"));
    QTest::keyClick(dialog->input(), Qt::Key_Up);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("ls"));
    QTest::keyClick(dialog->input(), Qt::Key_Down);
    QTest::keyClick(dialog->input(), Qt::Key_Down);
    EXPECT_EQ(dialog->input()->text(), QString());
}

TEST_F(SshConsoleDialogTest, SavedCommandsLoadPerServerRunWhileBusyAndDeleteToAnEmptyArray)
{
    savedCommands::save(&store, QStringLiteral("s1"), {{"Disk", "df -h"}, {"Up", "uptime"}});
    savedCommands::save(&store, QStringLiteral("s2"), {{"Other", "ls"}});
    // Holds the engine's answers back, so a started command stays in flight and isExecuting() can
    // be checked without a race.
    engine->setManualCompletion(true);
    open(QStringLiteral("s1"));
    EXPECT_EQ(dialog->savedCommands(), (QList<SavedCommand>{{"Disk", "df -h"}, {"Up", "uptime"}}));

    dialog->runSavedCommand(0);
    ASSERT_TRUE(dialog->session()->isExecuting());
    EXPECT_FALSE(dialog->input()->isEnabled());
    // A saved command still runs while one waits; the waiting one is stopped.
    dialog->runSavedCommand(1);
    EXPECT_EQ(commandsSent(), (QStringList{"cd -- '/srv' && df -h", "cd -- '/srv' && uptime"}));
    // Only the first command has been cancelled here; the second is still waiting for its answer.
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 1);

    dialog->useSavedCommand(0);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("df -h"));

    // Deleted from the back, because removing entry 0 first would move "Up" from index 1 to index
    // 0.
    dialog->deleteSavedCommand(1);
    dialog->deleteSavedCommand(0);
    EXPECT_EQ(store.box(QStringLiteral("ssh_console")).getString(QStringLiteral("saved_s1")),
              QStringLiteral("[]"));
    EXPECT_EQ(savedCommands::load(&store, QStringLiteral("s2")), (QList<SavedCommand>{{"Other", "ls"}}));

    // Closing ends the command in flight and drops its answer.
    dialog->close();
    settle();
    EXPECT_TRUE(closed);
    // One cancel came from starting the second command over the first, the other from closing
    // while the second was still in flight.
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 2);
    // Both held answers are released after the close, when the console must no longer act on them.
    engine->completeAll();
    settle();
}

TEST_F(SshConsoleDialogTest, SwitchesToTheFullScreenPageBelow600PixelsAndKeepsOutputAndInput)
{
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("hello\n"), {}});
    open(QStringLiteral("s1"));
    ASSERT_FALSE(dialog->isFullScreen());
    EXPECT_TRUE(dialog->keyToolbar()->isHidden());
    QTest::keyClicks(dialog->input(), QStringLiteral("echo hello"));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    settle();
    // Typed but not sent, so the text exists only in the input line and would be lost if a layout
    // switch built a new one.
    QTest::keyClicks(dialog->input(), QStringLiteral("uname"));
    const QString output = dialog->outputView()->toPlainText();
    ASSERT_TRUE(output.endsWith(QStringLiteral("$ echo hello\nhello")));

    // Width, expected layout: the page fills the window, the dialog does not.
    const struct
    {
        int width;
        bool fullScreen;
    } steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 800);
        settle();
        EXPECT_EQ(dialog->isFullScreen(), step.fullScreen);
        EXPECT_EQ(dialog->keyToolbar()->isVisible(), step.fullScreen);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("sshConsolePageBar"))->isVisible(),
                  step.fullScreen);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("sshConsoleClose"))->isVisible(),
                  !step.fullScreen);
        // Compares two booleans: on the page the geometry must equal the window's, and in the
        // dialog layout it must differ.
        EXPECT_EQ(dialog->geometry() == window.rect(), step.fullScreen);
        EXPECT_EQ(dialog->outputView()->toPlainText(), output);
        EXPECT_EQ(dialog->input()->text(), QStringLiteral("uname"));
    }
    // One entry after four switches: changing the layout neither loses the history nor runs the
    // command again.
    EXPECT_EQ(dialog->session()->history(), QStringList{QStringLiteral("echo hello")});
}

TEST_F(SshConsoleDialogTest, OpensAsAPageOnACompactWindowWhereEscapeClosesIt)
{
    // The width is set before opening, so this covers starting as a page rather than switching to
    // one later.
    window.resize(390, 844);
    open(QStringLiteral("s1"));
    EXPECT_TRUE(dialog->isFullScreen());
    EXPECT_EQ(dialog->geometry(), window.rect());
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(closed);

    // On a wide window Escape does not leave the dialog.
    closed = false;
    window.resize(1280, 800);
    open(QStringLiteral("s1"));
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(closed);
}

TEST_F(SshConsoleDialogTest, KeyToolbarKeysEditTheInputBrowseTheHistoryAndInterrupt)
{
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("x\n"), {}});
    window.resize(390, 844);
    open(QStringLiteral("s1"));
    // Fills the history with ls and pwd, which the "Previous command" row below relies on to get
    // "pwd".
    for (const char* command : {"ls", "pwd"}) {
        QTest::keyClicks(dialog->input(), QString::fromLatin1(command));
        QTest::keyClick(dialog->input(), Qt::Key_Return);
        settle();
    }

    // Each key starts from the input "ab" with the caret between a and b.
    const struct
    {
        const char* key;
        const char* input;
        const char* lastLine; // null: the output's last line stays
    } cases[] = {
        {"Tab", "a\tb", nullptr},
        {"/", "a/b", nullptr},
        {"-", "a-b", nullptr},
        {"|", "a|b", nullptr},
        {"Previous command", "pwd", nullptr},
        {"Next command", "", nullptr}, // past the newest entry: an empty input
        {"Ctrl+C", "", "$ ab^C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The session takes an input of its own, so the field and the session are both set to
        // "ab". The Ctrl+C row needs it to print "$ ab^C".
        dialog->input()->setText(QStringLiteral("ab"));
        dialog->session()->setInput(QStringLiteral("ab"));
        dialog->input()->setCursorPosition(1);
        const QString before = dialog->outputView()->toPlainText();
        ConsoleKey* k = key(QString::fromUtf8(c.key));
        ASSERT_TRUE(k);
        // A key may grow wider than 48 to fit its label, but its height is fixed so that the row
        // stays even.
        EXPECT_GE(k->sizeHint().width(), 48);
        EXPECT_EQ(k->sizeHint().height(), 48);
        k->click();
        settle();
        EXPECT_EQ(dialog->input()->text(), QString::fromUtf8(c.input));
        const QString after = dialog->outputView()->toPlainText();
        if (c.lastLine)
            EXPECT_EQ(after.section(QLatin1Char('\n'), -1), QString::fromUtf8(c.lastLine));
        else
            EXPECT_EQ(after, before);
    }
    // Inserted text lands where the caret was and the caret follows it.
    dialog->input()->setText(QStringLiteral("cat x"));
    // Selects the "x" at index 4 of "cat x". The key's text replaces the selection, giving "cat /"
    // with the caret at 5, and the next key continues from there to "cat /-".
    dialog->input()->setSelection(4, 1);
    key(QStringLiteral("/"))->click();
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("cat /"));
    EXPECT_EQ(dialog->input()->cursorPosition(), 5);
    key(QStringLiteral("-"))->click();
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("cat /-"));

    dialog->input()->setFocus();
    // Without this check the one after the click would also pass if the input had never had the
    // focus.
    ASSERT_EQ(window.focusWidget(), dialog->input());
    key(QStringLiteral("Esc"))->click();
    EXPECT_NE(window.focusWidget(), dialog->input());

    key(QStringLiteral("Clear screen"))->click();
    EXPECT_EQ(dialog->outputView()->toPlainText(), QString());
}

TEST_F(SshConsoleDialogTest, CtrlCKeyStopsWaitingForARunningCommandAndDropsItsAnswer)
{
    // Keeps "sleep 100" unanswered, so there is a running command to interrupt.
    engine->setManualCompletion(true);
    window.resize(390, 844);
    open(QStringLiteral("s1"));
    QTest::keyClicks(dialog->input(), QStringLiteral("sleep 100"));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(dialog->session()->isExecuting());
    key(QStringLiteral("Interrupt (Ctrl+C)"))->click();
    // Checked without settle(): the interrupt takes effect during the click and does not wait for
    // the engine.
    EXPECT_FALSE(dialog->session()->isExecuting());
    EXPECT_TRUE(dialog->input()->isEnabled());
    EXPECT_TRUE(dialog->outputView()->toPlainText().endsWith(
        QStringLiteral("^C\nStopped waiting for the command. It may still be running on the server.")));
    // Taken after the interrupt message, so any line added by the late answer makes the last
    // comparison fail.
    const QString output = dialog->outputView()->toPlainText();
    engine->completeAll();
    settle();
    EXPECT_EQ(dialog->outputView()->toPlainText(), output);
}

TEST_F(SshConsoleDialogTest, CtrlCOnTheKeyboardInterruptsInTheDialogLayoutAndCopiesASelection)
{
    engine->setManualCompletion(true);
    window.resize(1440, 900);
    // A window-wide Ctrl+C must not take the key away from the console.
    int windowCopies = 0;
    // Qt tries a window shortcut before the focused widget gets the key press, unless that widget
    // claims the key first. This action counts each time the window wins.
    auto* windowCopy = new QAction(&window);
    windowCopy->setShortcut(QKeySequence::Copy);
    windowCopy->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(windowCopy, &QAction::triggered, [&] { ++windowCopies; });
    window.addAction(windowCopy);
    open(QStringLiteral("s1"));
    ASSERT_FALSE(dialog->isFullScreen());
    dialog->input()->setFocus();
    QTest::keyClicks(dialog->input(), QStringLiteral("sleep 100"));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(dialog->session()->isExecuting());
    ASSERT_FALSE(dialog->input()->isEnabled());
    // Qt moves the focus away from a widget that is disabled, so the input has lost it while the
    // command runs. Wherever it went, it must still be inside the dialog, or Ctrl+C would not
    // reach the console.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_TRUE(focused && dialog->isAncestorOf(focused)) << "the focus left the console";

    // Sent to the widget that now has the focus, since the disabled input takes no keys.
    QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(dialog->session()->isExecuting());
    EXPECT_TRUE(dialog->input()->isEnabled());
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 1);
    EXPECT_TRUE(dialog->outputView()->toPlainText().endsWith(
        QStringLiteral("^C\nStopped waiting for the command. It may still be running on the server.")));

    // Idle: Ctrl+C abandons the typed line, as a terminal does.
    QTest::keyClicks(dialog->input(), QStringLiteral("rm -rf x"));
    QTest::keyClick(dialog->input(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(dialog->outputView()->toPlainText().endsWith(QStringLiteral("$ rm -rf x^C")));
    EXPECT_EQ(dialog->input()->text(), QString());

    // With text selected it copies the selection instead.
    QTest::keyClicks(dialog->input(), QStringLiteral("uptime"));
    // The selection alone changes what Ctrl+C does: the previous press, with nothing selected,
    // abandoned the line, while this one copies it and leaves it in place.
    dialog->input()->selectAll();
    QTest::keyClick(dialog->input(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("uptime"));
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("uptime"));
    // Covers all three presses above: the interrupt, the abandoned line and the copy.
    EXPECT_EQ(windowCopies, 0);
    // The engine answers the stopped command after all; the console drops it.
    const QString output = dialog->outputView()->toPlainText();
    engine->completeAll();
    settle();
    EXPECT_EQ(dialog->outputView()->toPlainText(), output);
}

TEST_F(SshConsoleDialogTest, PageSheetUsesRunsAndDeletesSavedCommandsAndMenuActsOnTheOutput)
{
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("up\n"), {}});
    savedCommands::save(&store, QStringLiteral("s1"), {{"Disk", "df -h"}, {"Up", "uptime"}});
    window.resize(390, 844);
    open(QStringLiteral("s1"));
    auto* savedButton = dialog->findChild<QVIconButton*>(QStringLiteral("sshConsolePageSaved"));
    ASSERT_TRUE(savedButton);
    EXPECT_EQ(savedButton->iconId(), QVIconId::bookmark);

    const auto openSheet = [&] {
        savedButton->click();
        settle();
        return qobject_cast<SavedCommandsSheet*>(host->topContent());
    };
    // Looks the buttons up anew on each call, because deleting an entry redraws the rows and
    // pointers from before would be stale. The index follows the saved order: 0 is "Disk" and 1 is
    // "Up".
    const auto sheetButtons = [](SavedCommandsSheet* sheet, const char* name) {
        return sheet->findChildren<QVIconButton*>(QString::fromLatin1(name));
    };

    // A tap on an entry closes the sheet and puts its command in the input.
    SavedCommandsSheet* sheet = openSheet();
    ASSERT_TRUE(sheet);
    QWidget* row = sheet->findChildren<QWidget*>(QStringLiteral("sshSavedSheetRow")).at(0);
    // The click lands near the row's corner, away from its middle, so that it counts as a tap on
    // the entry.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(host->topContent(), dialog.data());
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("df -h"));

    // Run closes the sheet and runs the command.
    sheet = openSheet();
    sheetButtons(sheet, "sshSavedSheetRun").at(1)->click();
    settle();
    EXPECT_EQ(host->topContent(), dialog.data());
    // The list holds only "uptime", which also proves that the earlier tap on "Disk" filled the
    // input without running anything.
    EXPECT_EQ(commandsSent(), QStringList{QStringLiteral("cd -- '/srv' && uptime")});

    // Delete keeps the sheet open and redraws it; the last one leaves the empty text.
    sheet = openSheet();
    sheetButtons(sheet, "sshSavedSheetDelete").at(0)->click();
    settle();
    // The same sheet must still be on top; a delete that closed it and opened another would fail
    // here.
    ASSERT_EQ(host->topContent(), sheet);
    EXPECT_EQ(sheetButtons(sheet, "sshSavedSheetDelete").size(), 1);
    sheetButtons(sheet, "sshSavedSheetDelete").at(0)->click();
    settle();
    EXPECT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("sshSavedSheetEmpty")));
    EXPECT_EQ(store.box(QStringLiteral("ssh_console")).getString(QStringLiteral("saved_s1")),
              QStringLiteral("[]"));
    // The page's button shows whether anything is saved: a filled bookmark at the start, the
    // outline once the list is empty.
    EXPECT_EQ(savedButton->iconId(), QVIconId::bookmarkBorder);
    sheet->close();
    settle();

    // The overflow menu: Save Current Command, Copy Output, Clear screen.
    QMenu* menu = dialog->createMoreMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("Save Current Command"));
    actions.at(1)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog->session()->outputText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("$ uptime\nup")));
    actions.at(2)->trigger();
    EXPECT_EQ(dialog->outputView()->toPlainText(), QString());
    delete menu;
}

// Saving needs a command: the title bar's button and the page's menu entry
// stay off while the input line is empty or blank, in both layouts.
TEST_F(SshConsoleDialogTest, SaveCurrentCommandIsOffUntilTheInputHoldsACommand)
{
    // 1000 gives the dialog layout and 390 the page. Both passes share one store, so each has to
    // leave it without saved commands.
    for (const int width : {1000, 390}) {
        SCOPED_TRACE(width);
        window.resize(width, 844);
        open(QStringLiteral("s1"));
        QVIconButton* save = nullptr;
        // Found by its tooltip, whether or not the current layout shows it.
        for (auto* button : dialog->findChildren<QVIconButton*>()) {
            if (button->toolTip() == QStringLiteral("Save Current Command"))
                save = button;
        }
        ASSERT_TRUE(save);
        // Builds a new menu for each check and frees it on return, so the entry's state belongs to
        // the current input. Entry 0 is "Save Current Command".
        const auto menuEntryEnabled = [&] {
            std::unique_ptr<QMenu> menu(dialog->createMoreMenu());
            return menu->actions().at(0)->isEnabled();
        };
        struct Step
        {
            const char* typed;
            bool enabled;
        };
        // On the console's dark bar the switched-off button must look dimmer
        // than the working one, not brighter.
        const auto brightest = [&] {
            // Grabbed through the dialog, so the bar's own background is behind it.
            const QImage image =
                dialog->grab(QRect(save->mapTo(dialog, QPoint(0, 0)), save->size())).toImage();
            int most = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    most = std::max(most, QColor(image.pixel(x, y)).lightness());
            }
            return most;
        };
        // -1 means not measured. It stays that way when the button is hidden in this layout, and
        // the comparison below is then skipped.
        int brightestOn = -1;
        int brightestOff = -1;
        // The last step empties the line again, to show that the button also switches back off
        // after it has been on.
        for (const Step& step : {Step{"", false}, Step{"   ", false}, Step{"df -h", true}, Step{"", false}}) {
            SCOPED_TRACE(step.typed);
            dialog->input()->setFocus();
            // Clears and types with real keys instead of setText(), so the button must follow the
            // same edits a user makes.
            QTest::keyClick(dialog->input(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(dialog->input(), Qt::Key_Backspace);
            QTest::keyClicks(dialog->input(), QString::fromLatin1(step.typed));
            EXPECT_EQ(save->isEnabled(), step.enabled);
            EXPECT_EQ(menuEntryEnabled(), step.enabled);
            // The conditional picks which of the two variables receives the result. Several steps
            // are off, and the last of them is the one compared.
            if (save->isVisible())
                (step.enabled ? brightestOn : brightestOff) = brightest();
        }
        if (brightestOn >= 0) {
            EXPECT_LT(brightestOff, brightestOn) << "a switched-off button stands out on the dark bar";
        }
        // A saved command put in the input counts as typed.
        savedCommands::save(&store, QStringLiteral("s1"), {{"Up", "uptime"}});
        dialog->close();
        settle();
        open(QStringLiteral("s1"));
        // The earlier pointer belongs to the closed dialog, so the button has to be found again in
        // the new one.
        for (auto* button : dialog->findChildren<QVIconButton*>()) {
            if (button->toolTip() == QStringLiteral("Save Current Command"))
                save = button;
        }
        EXPECT_FALSE(save->isEnabled());
        dialog->useSavedCommand(0);
        EXPECT_TRUE(save->isEnabled());
        EXPECT_TRUE(menuEntryEnabled());
        dialog->close();
        settle();
        // Empties the list for the next width, which starts from the same store.
        savedCommands::save(&store, QStringLiteral("s1"), {});
    }
}

// The application's style sheet gives every text field a light background
// and a proportional font. The console stays a dark terminal in both themes:
// its output and input keep a fixed-pitch font (columns of `ls -l` line up)
// and its texts stay readable on its dark background.
TEST_F(SshConsoleDialogTest, KeepsItsDarkTerminalLookUnderTheApplicationStyleSheet)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark theme" : "light theme");
        // The style sheet applies to the whole application, so it is set before open() and cleared
        // after the loop to keep it from other tests.
        qApp->setStyleSheet(qvStyleSheet(dark));
        open(QStringLiteral("s1"));
        // Goes straight into the session, so there is text on screen without running a command.
        dialog->session()->addOutput(QStringLiteral("drwxr-xr-x  2 root root 4096 Dec 17 02:08 keys"),
                                     ConsoleLineType::stdoutText);
        settle();
        auto* output = dialog->findChild<QPlainTextEdit*>(QStringLiteral("sshConsoleOutput"));
        auto* input = dialog->findChild<QLineEdit*>(QStringLiteral("sshConsoleInput"));
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("sshConsoleTitle"));
        ASSERT_TRUE(output && input && title);
        // QFontInfo describes the font actually in use, while QFont only holds what was asked for.
        // A missing family replaced by a proportional one is therefore caught.
        EXPECT_TRUE(QFontInfo(output->font()).fixedPitch())
            << QFontInfo(output->font()).family().toStdString();
        EXPECT_TRUE(QFontInfo(input->font()).fixedPitch()) << QFontInfo(input->font()).family().toStdString();

        // The empty part of the output and of the input is dark; the title is light.
        const QImage shot = output->grab().toImage();
        // The sample points sit near the right edge, and for the output near the bottom too, where
        // the short text does not reach. They therefore read the background and not a letter.
        EXPECT_LT(QColor(shot.pixel(shot.width() - 20, shot.height() - 10)).lightness(), 80);
        const QImage field = input->grab().toImage();
        EXPECT_LT(QColor(field.pixel(field.width() - 4, field.height() / 2)).lightness(), 80);
        EXPECT_GT(title->palette().color(QPalette::WindowText).lightness(), 160);

        dialog->close();
        settle();
    }
    qApp->setStyleSheet(QString());
}

// On a phone's width the key row is wider than the page: the wheel brings
// every key into view, Clear at the end included, and a bar under the keys
// shows that the row goes on.
TEST_F(SshConsoleDialogTest, KeyToolbarScrollsToEveryKeyByTheWheel)
{
    for (const int width : {360, 390}) {
        SCOPED_TRACE(width);
        window.resize(width, 844);
        open(QStringLiteral("s1"));
        auto* strip = qobject_cast<QScrollArea*>(dialog->keyToolbar());
        ASSERT_TRUE(strip);
        QWidget* viewport = strip->viewport();
        QScrollBar* bar = strip->horizontalScrollBar();
        ConsoleKey* clear = key(QStringLiteral("Clear screen"));
        ASSERT_TRUE(clear);
        // A key counts as shown only when its whole rectangle lies inside the viewport; one cut
        // off at the edge does not.
        const auto shown = [&](QWidget* k) {
            const QRect at(k->mapTo(viewport, QPoint(0, 0)), k->size());
            return viewport->rect().contains(at);
        };
        // Makes the wheel part meaningful: if Clear were visible from the start, the loop would
        // send no event and still pass.
        ASSERT_FALSE(shown(clear)) << "the row is wider than the page";
        EXPECT_TRUE(bar->isVisible()) << "the row shows that it continues";
        EXPECT_GE(viewport->height(), clear->height()) << "the cue takes no room from the keys";

        // The wheel's ordinary turn moves the row sideways, notch by notch.
        bar->setValue(0);
        // Stops as soon as Clear is in view and gives up after ten notches, so a row that does not
        // move fails instead of looping forever.
        for (int notch = 0; notch < 10 && !shown(clear); ++notch) {
            // A vertical turn: 120 units are one notch of an ordinary wheel, and the minus sign
            // turns it towards the user. The horizontal part is 0, so the row itself must turn it
            // into sideways movement.
            QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        }
        EXPECT_TRUE(shown(clear)) << "the wheel reaches Clear";
        dialog->close();
        settle();
        ASSERT_TRUE(closed);
        closed = false;
    }
}

// On the page Alt+Left and the mouse's back button leave as Escape does; the
// dialog layout keeps them for the input.
TEST_F(SshConsoleDialogTest, OnThePageAltLeftAndTheMouseBackButtonLeave)
{
    using namespace quorvanth::testing;
    // Each gesture gets a freshly opened page, because the one before has closed it.
    const std::function<void(QWidget*)> gestures[] = {pressAltLeft, clickMouseBack};
    for (const auto& gesture : gestures) {
        window.resize(390, 844);
        open(QStringLiteral("s1"));
        dialog->input()->setFocus();
        gesture(dialog->input());
        settle();
        EXPECT_TRUE(closed);
        closed = false;
    }
    window.resize(1280, 800);
    open(QStringLiteral("s1"));
    dialog->input()->setFocus();
    // Both gestures go to the same dialog, since neither is expected to close it.
    pressAltLeft(dialog->input());
    clickMouseBack(dialog->input());
    settle();
    EXPECT_FALSE(closed);
}

// On a phone's page a finger scrolls the key row to Clear and back, the
// output back from its end, and the saved-commands sheet.
TEST_F(SshConsoleDialogTest, OnThePageAFingerScrollsTheKeysTheOutputAndTheSavedCommands)
{
    using namespace quorvanth::testing;
    QStringList many;
    // 120 lines are far more than a 780-pixel window can show, so the output has something to
    // scroll. The 30 saved commands do the same for the sheet.
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("row %1").arg(i);
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, many.join(QLatin1Char('\n')) + QLatin1Char('\n'), {}});
    QList<SavedCommand> saved;
    for (int i = 0; i < 30; ++i)
        saved.append({QStringLiteral("Command %1").arg(i), QStringLiteral("echo %1").arg(i)});
    savedCommands::save(&store, QStringLiteral("s1"), saved);
    // Within the offscreen screen's 800 pixels: a touch below it finds no window.
    window.resize(360, 780);
    open(QStringLiteral("s1"));
    QTest::keyClicks(dialog->input(), QStringLiteral("ls"));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    settle();

    auto* keys = qobject_cast<QScrollArea*>(dialog->keyToolbar());
    ASSERT_TRUE(keys);
    const auto shown = [&](const QString& name) {
        QWidget* k = key(name);
        return k &&
               keys->viewport()->rect().contains(QRect(k->mapTo(keys->viewport(), QPoint(0, 0)), k->size()));
    };
    // Opens the sheet as a side effect, so it must run only when its row's turn comes. The table
    // therefore holds functions instead of ready pointers, and this row stands last because the
    // sheet then lies over the page.
    const auto savedSheet = [&]() -> QAbstractScrollArea* {
        dialog->findChild<QVIconButton*>(QStringLiteral("sshConsolePageSaved"))->click();
        settle();
        auto* sheet = qobject_cast<SavedCommandsSheet*>(host->topContent());
        return sheet ? sheet->findChild<QScrollArea*>() : nullptr;
    };
    const struct
    {
        const char* what;
        std::function<QAbstractScrollArea*()> area;
        Finger finger;
        std::function<bool()> after;
    } drags[] = {
        {"the key row to its end", [&] { return keys; }, Finger::left,
         [&] { return shown(QStringLiteral("Clear screen")); }},
        {"the key row back to its start", [&] { return keys; }, Finger::right,
         [&] { return shown(QStringLiteral("Tab")); }},
        {"the output back from its end", [&] { return dialog->outputView(); }, Finger::down,
         [] { return true; }},
        {"the saved commands", savedSheet, Finger::up, [] { return true; }},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.what);
        QAbstractScrollArea* area = drag.area();
        ASSERT_TRUE(area);
        // Taken before each drag, because a touch that begins on a key or an entry could also
        // count as a tap and run or type something.
        const QStringList sent = commandsSent();
        const QString typed = dialog->input()->text();
        const QPoint moved = fingerScroll(area, drag.finger);
        settle();
        ASSERT_FALSE(closed) << "a drag does not leave the page";
        // Only the sign matters: the product is above 0 when the content moved in the expected
        // direction, however far, and 0 when it did not move.
        EXPECT_GT(QPoint::dotProduct(moved, against(drag.finger)), 0)
            << "the content follows the finger; moved by " << moved.x() << "," << moved.y();
        EXPECT_TRUE(drag.after());
        EXPECT_EQ(commandsSent(), sent) << "a drag runs nothing";
        EXPECT_EQ(dialog->input()->text(), typed) << "a drag types no key";
    }
}

// On a phone's page the input and the keys stay above the keyboard, whether
// the platform reports it over the window or the shell shortens the window
// for it, and the output keeps showing its last line; the keyboard's action
// key reads "send".
TEST_F(SshConsoleDialogTest, OnThePageTheInputStaysAboveTheKeyboardAndTheOutputAtItsEnd)
{
    QStringList many;
    for (int i = 0; i < 120; ++i)
        many << QStringLiteral("row %1").arg(i);
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, many.join(QLatin1Char('\n')) + QLatin1Char('\n'), {}});
    window.resize(390, 844);
    open(QStringLiteral("s1"));
    QTest::keyClicks(dialog->input(), QStringLiteral("ls"));
    QTest::keyClick(dialog->input(), Qt::Key_Return);
    settle();
    QScrollBar* output = dialog->outputView()->verticalScrollBar();
    // Without overflow both value and maximum would be 0, and every later check for the last line
    // would pass without proving anything.
    ASSERT_GT(output->maximum(), 0);
    ASSERT_EQ(output->value(), output->maximum());

    InputPanel* panel = InputPanel::instance();
    // The panel is one instance shared by the whole process, so the guard reports it hidden
    // however the test ends.
    const auto hidden = qScopeGuard([panel] { panel->report(false, {}); });
    const int keyboard = 300;
    const auto inWindow = [this](const QWidget* w) {
        return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    };
    const struct
    {
        const char* what;
        std::function<void()> show, hide;
    } keyboards[] = {
        {"reported by the platform",
         [&] {
             // The panel is given screen coordinates. With a height of 844 and a keyboard of 300,
             // the rectangle starts 544 pixels below the window's top and reaches its bottom edge.
             const QPoint bottomLeft = window.mapToGlobal(QPoint(0, window.height()));
             panel->report(true, QRect(bottomLeft - QPoint(0, keyboard), QSize(window.width(), keyboard)));
         },
         [&] { panel->report(false, {}); }},
        {"by the shell shortening the window", [&] { window.resize(390, 844 - keyboard); },
         [&] { window.resize(390, 844); }},
    };
    for (const auto& k : keyboards) {
        SCOPED_TRACE(k.what);
        k.show();
        settle();
        const int free = 844 - keyboard;
        for (const QWidget* w : {static_cast<QWidget*>(dialog->input()), dialog->keyToolbar()}) {
            EXPECT_TRUE(w->isVisible());
            // QRect::bottom() is the last row inside the rectangle, so with 844 - 300 = 544 free
            // rows the lowest allowed value is row 543.
            EXPECT_LE(inWindow(w).bottom(), free - 1)
                << w->objectName().toStdString() << " under the keyboard";
        }
        EXPECT_EQ(output->value(), output->maximum()) << "the last line shows";
        k.hide();
        settle();
        // With the keyboard gone the key row must touch the window's last row, 843, in both cases;
        // a leftover gap would show here.
        EXPECT_EQ(inWindow(dialog->keyToolbar()).bottom(), window.height() - 1)
            << "the keys back at the bottom";
        EXPECT_EQ(output->value(), output->maximum());
    }

    // Asks the input the way a platform's keyboard does to choose its action key, so this needs no
    // real keyboard.
    QInputMethodQueryEvent query(Qt::ImEnterKeyType);
    QCoreApplication::sendEvent(dialog->input(), &query);
    EXPECT_EQ(query.value(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeySend));
}
