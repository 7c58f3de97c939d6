/*
 * Drives a code editor dialog inside a real window: tests open it over a text, type into it, save,
 * close it and check what is left on screen. The fixture passes in a save callback that records
 * the text and then suspends on a promise, so a save stays in progress until the test calls
 * finishSave() with its outcome. The usual order is open(), type(), a save or close, an answer to
 * the unsaved-changes question, then finishSave(). Most effects arrive through posted events,
 * which is why steps are followed by settle() before anything is checked.
 */
#include "features/browser/widgets/code_editor_dialog.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/browser/widgets/code_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"

#include "support/back_keys.h"
#include "support/dialog_window_test.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPromise>
#include <QTest>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace quorvanth;

namespace {

// How a save ends: the callback returns true, returns false, or throws. The last two differ for
// the user: false leaves the text modified without a message, while an exception also shows its
// text in the snack bar.
enum class SaveOutcome
{
    saved,
    notSaved,
    fails
};

// open() resets neither closed nor saves, so a test that opens the editor more than once must
// reset what it checks itself.
class CodeEditorDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // Opens the editor; each save waits until finishSave() answers it.
    void open(const QString& fileName, const QString& content)
    {
        // The text is recorded before the suspension, so saves counts saves that began, not those
        // that ended.
        CodeEditorDialog::SaveCallback save = [this](QString text) -> QCoro::Task<bool> {
            saves << text;
            // The promise is shared between this coroutine and pendingSave. The coroutine's own
            // reference keeps it alive after finishSave() has emptied the member.
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            pendingSave = gate;
            co_await gate->future();
            // outcome is read only after the wait, so the value given to finishSave() decides, not
            // the one set when the save began.
            if (outcome == SaveOutcome::fails)
                throw std::runtime_error("disk full");
            co_return outcome == SaveOutcome::saved;
        };
        // show() runs until the editor is closed, and watch() turns its end into the closed flag.
        task = watch(CodeEditorDialog::show(&window, fileName, content, std::move(save)));
        settle();
        editor = qobject_cast<CodeEditorDialog*>(host->topContent());
        ASSERT_TRUE(editor);
    }
    QCoro::Task<void> watch(QCoro::Task<void> shown)
    {
        // The task is a by-value parameter, so it lives in this coroutine's frame for the whole
        // wait.
        co_await std::move(shown);
        closed = true;
    }
    void finishSave(SaveOutcome o)
    {
        // Needs a save in progress; a second call without a new save fails here.
        ASSERT_TRUE(pendingSave);
        outcome = o;
        // The member is emptied and outcome is set before finish(), because finishing lets the
        // waiting save go on, and a save begun after that must find its own slot free.
        auto gate = std::exchange(pendingSave, nullptr);
        gate->finish();
        settle();
    }
    static void settle()
    {
        // Handling one event can post others, such as the continuation of a finished save, so a
        // single pass would not be enough.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        // Keys go in at the cursor, which is at the start of a newly opened text: typing "b" into
        // "a" gives "ba".
        editor->view()->setFocus();
        QTest::keyClicks(editor->view(), text);
        settle();
    }
    QVButton* button(const char* name) const
    {
        // Searches only the topmost overlay. While the question is up its buttons are found and
        // the editor's are not; with no overlay the result is null.
        QWidget* top = host->topContent();
        return top ? top->findChild<QVButton*>(QLatin1String(name)) : nullptr;
    }
    // Null while the editor itself is on top, so this also tells whether a question is being
    // asked.
    QVDialog* question() const { return qobject_cast<QVDialog*>(host->topContent()); }
    // Empty when no bar is showing, which matches the table rows that expect no message.
    QString snackBar() const { return bars->isShowing() ? bars->currentMessage() : QString(); }
    bool saveEnabled() const { return editor->findChild<QVButton*>("editorSave")->isEnabled(); }
    // Asks whether the badge is hidden within the editor, whatever the state of the window around
    // it.
    bool badgeShown() const { return editor->findChild<QWidget*>("editorModified")->isVisibleTo(editor); }

    // Becomes null when the editor is destroyed, so a test can check it after a close.
    QPointer<CodeEditorDialog> editor;
    QCoro::Task<void> task;
    bool closed = false;
    QStringList saves;
    std::shared_ptr<QPromise<void>> pendingSave;
    SaveOutcome outcome = SaveOutcome::saved;
};

TEST_F(CodeEditorDialogTest, CloseAndSaveFollowTheStateMachine)
{
    const auto& l10n = appLocalizationsEn();
    enum class Close
    {
        none,
        button,
        icon,
        escape
    };
    enum class Answer
    {
        none,
        cancel,
        dismiss,
        discard,
        save
    };
    // One row is one life of the editor. An empty outcome means that no save may begin. For
    // "dirty, save fails", x is typed, the close button raises the question, Save records one
    // text, the callback throws, and the editor stays open and modified with the error in the
    // snack bar.
    const struct
    {
        const char* what;
        bool edit;
        Close close;
        Answer answer;
        std::optional<SaveOutcome> outcome;
        bool ctrlS;
        bool closed;
        bool dirtyAfter;
        QString snackBar;
    } cases[] = {
        {"clean close", false, Close::button, Answer::none, {}, false, true, false, {}},
        {"dirty, discard", true, Close::icon, Answer::discard, {}, false, true, false, {}},
        {"clean, Escape closes", false, Close::escape, Answer::none, {}, false, true, false, {}},
        {"dirty, Escape asks first", true, Close::escape, Answer::cancel, {}, false, false, true, {}},
        {"dirty, cancel", true, Close::button, Answer::cancel, {}, false, false, true, {}},
        {"dirty, click outside the question",
         true,
         Close::button,
         Answer::dismiss,
         {},
         false,
         false,
         true,
         {}},
        {"dirty, save succeeds", true, Close::button, Answer::save, SaveOutcome::saved, false, true, false,
         l10n.editor_fileSavedSuccess()},
        {"dirty, save fails", true, Close::button, Answer::save, SaveOutcome::fails, false, false, true,
         l10n.editor_errorSavingFile("disk full")},
        {"dirty, save answered false",
         true,
         Close::button,
         Answer::save,
         SaveOutcome::notSaved,
         false,
         false,
         true,
         {}},
        {"Ctrl+S saves and stays open", true, Close::none, Answer::none, SaveOutcome::saved, true, false,
         false, l10n.editor_fileSavedSuccess()},
        {"Ctrl+S on a failing save", true, Close::none, Answer::none, SaveOutcome::fails, true, false, true,
         l10n.editor_errorSavingFile("disk full")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // All rows share one fixture, so what the previous row saved, closed or announced is
        // cleared first.
        saves.clear();
        closed = false;
        bars->clear();
        open(QStringLiteral("app.py"), QStringLiteral("print('hi')\n"));
        if (k.edit)
            type(QStringLiteral("x"));
        ASSERT_EQ(editor->hasChanges(), k.edit);
        // Taken before the close, since the editor may be gone by the time the text is compared.
        const QString text = editor->view()->text();

        if (k.ctrlS) {
            QTest::keyClick(editor->view(), Qt::Key_S, Qt::ControlModifier);
            settle();
        }
        if (k.close == Close::escape) {
            QTest::keyClick(editor->view(), Qt::Key_Escape);
            settle();
        } else if (k.close != Close::none) {
            auto* control = k.close == Close::button ? static_cast<QAbstractButton*>(button("editorClose"))
                                                     : editor->findChild<QAbstractButton*>("editorCloseIcon");
            control->click();
            settle();
        }
        if (k.answer != Answer::none) {
            ASSERT_TRUE(question()) << "a dirty close asks first";
            EXPECT_EQ(question()->objectName(), "unsavedChangesDialog");
            switch (k.answer) {
            case Answer::cancel:
                button("unsavedCancel")->click();
                break;
            case Answer::dismiss:
                // Dismisses the question alone; the editor beneath must then be on top again.
                EXPECT_TRUE(host->dismissTop());
                break;
            case Answer::discard:
                button("unsavedDiscard")->click();
                break;
            case Answer::save:
                button("unsavedSave")->click();
                break;
            case Answer::none:
                break;
            }
            settle();
        } else if (k.close != Close::none) {
            EXPECT_EQ(host->topContent(), nullptr) << "a clean close asks nothing";
        }
        if (k.outcome) {
            // Also holds when the save was chosen in the question: the editor stays open until the
            // save has ended, as a failure must still be able to keep the text.
            ASSERT_EQ(saves, QStringList{text}) << "the whole current text is saved";
            EXPECT_TRUE(editor && editor->isSaving());
            finishSave(*k.outcome);
        } else {
            EXPECT_TRUE(saves.isEmpty());
        }

        EXPECT_EQ(closed, k.closed);
        EXPECT_EQ(snackBar(), k.snackBar);
        if (!k.closed) {
            ASSERT_TRUE(editor);
            EXPECT_EQ(host->topContent(), editor.data());
            EXPECT_EQ(editor->view()->text(), text) << "the text is kept";
            EXPECT_FALSE(editor->isSaving());
            EXPECT_EQ(editor->hasChanges(), k.dirtyAfter);
            EXPECT_EQ(badgeShown(), k.dirtyAfter);
            // Save is enabled exactly while there are changes, like the badge.
            EXPECT_EQ(saveEnabled(), k.dirtyAfter);
            // Leave it for the next case.
            editor->findChild<QAbstractButton*>("editorCloseIcon")->click();
            settle();
            // Rows that end modified are asked once more here; the row whose Ctrl+S succeeded
            // closes at once.
            if (question()) {
                button("unsavedDiscard")->click();
                settle();
            }
            ASSERT_TRUE(closed);
        }
        // A leftover overlay would be taken for the editor or the question in the next row.
        EXPECT_EQ(host->depth(), 0);
    }
}

TEST_F(CodeEditorDialogTest, ChangesFollowTheTextAndSavesRunOneAtATime)
{
    open(QStringLiteral("notes.txt"), QStringLiteral("a\nb\n"));
    EXPECT_EQ(editor->lineCount(), 3) << "a text ending in a line feed counts the empty line after it";
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(saveEnabled());
    EXPECT_FALSE(badgeShown());

    // Typing and deleting again is no change.
    type(QStringLiteral("z"));
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_TRUE(badgeShown());
    QTest::keyClick(editor->view(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(editor->hasChanges());
    EXPECT_FALSE(badgeShown());
    EXPECT_FALSE(saveEnabled());

    // Two quick presses save once; edits typed during the save stay modified.
    type(QStringLiteral("1"));
    QTest::keyClick(editor->view(), Qt::Key_Return);
    settle();
    // The text is now "1\na\nb\n": three lines and the empty one after the last line feed.
    EXPECT_EQ(editor->lineCount(), 4);
    const QString first = editor->view()->text();
    button("editorSave")->click();
    button("editorSave")->click();
    QTest::keyClick(editor->view(), Qt::Key_S, Qt::ControlModifier);
    settle();
    // Three requests, two clicks and Ctrl+S, came while the first save was still waiting, and only
    // one text was recorded.
    EXPECT_EQ(saves, QStringList{first});
    EXPECT_FALSE(saveEnabled()) << "disabled while saving";
    EXPECT_EQ(button("editorSave")->label(), appLocalizationsEn().editor_saving());
    type(QStringLiteral("2"));
    finishSave(SaveOutcome::saved);
    // A finished save makes the text it was given the unmodified one, not the text now in the
    // view, so the 2 typed meanwhile still counts as a change.
    EXPECT_TRUE(editor->hasChanges());
    EXPECT_EQ(button("editorSave")->label(), appLocalizationsEn().editor_save());

    // Back to the saved text: clean; a further edit saves the new text.
    QTest::keyClick(editor->view(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(editor->hasChanges());
    type(QStringLiteral("3"));
    button("editorSave")->click();
    settle();
    // saves was not cleared, so this counts both saves of the test.
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(saves.last(), editor->view()->text());
    finishSave(SaveOutcome::saved);
    EXPECT_FALSE(editor->hasChanges());
}

// The save outlives the editor here: its failure arrives when there is no editor left to report
// it, and must bring up neither a message nor an overlay.
TEST_F(CodeEditorDialogTest, ASaveEndingAfterTheEditorClosedChangesNothing)
{
    open(QStringLiteral("notes.txt"), QStringLiteral("a"));
    type(QStringLiteral("b"));
    button("editorSave")->click();
    settle();
    ASSERT_TRUE(pendingSave);
    // The text counts as modified until the save succeeds, so closing during the save still asks.
    button("editorClose")->click();
    settle();
    button("unsavedDiscard")->click();
    settle();
    EXPECT_TRUE(closed);
    finishSave(SaveOutcome::fails);
    EXPECT_EQ(snackBar(), QString());
    EXPECT_EQ(host->depth(), 0);
}

// Line ends stay as the file has them: typed lines take the file's ending,
// and the lines not touched keep theirs, byte for byte.
TEST_F(CodeEditorDialogTest, LineEndsAreKeptThroughASave)
{
    // The commoner ending wins: "one\r\ntwo\nx\n" has two LF and one CRLF, so the typed line gets
    // LF. Both mixed rows start with the rarer ending, so looking only at the first line would
    // fail them.
    const struct
    {
        const char* what;
        QString content;
        QString saved;
    } cases[] = {
        {"CRLF", "one\r\ntwo\r\n", "one\r\ntwo\r\nthree\r\n"},
        {"LF", "one\ntwo\n", "one\ntwo\nthree\n"},
        {"mixed, mostly LF", "one\r\ntwo\nx\n", "one\r\ntwo\nx\nthree\n"},
        {"mixed, mostly CRLF", "one\ntwo\r\nx\r\n", "one\ntwo\r\nx\r\nthree\r\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        saves.clear();
        closed = false;
        open(QStringLiteral("notes.txt"), k.content);
        EXPECT_EQ(editor->view()->text(), k.content);
        // The content ends in a line break, so the cursor lands on the empty last line and "three"
        // becomes a line of its own.
        QTest::keyClick(editor->view(), Qt::Key_End, Qt::ControlModifier);
        type(QStringLiteral("three"));
        QTest::keyClick(editor->view(), Qt::Key_Return);
        QTest::keyClick(editor->view(), Qt::Key_S, Qt::ControlModifier);
        settle();
        ASSERT_EQ(saves.size(), 1);
        // Compared as hex so that a failure shows 0d 0a against 0a, which plain text would hide.
        EXPECT_EQ(saves.first().toUtf8().toHex(' '), k.saved.toUtf8().toHex(' '));
        finishSave(SaveOutcome::saved);
        button("editorClose")->click();
        settle();
        EXPECT_TRUE(closed);
    }
}

TEST_F(CodeEditorDialogTest, FileNameIsShownAsPlainTextAndSaveShowsItsShortcut)
{
    open(QStringLiteral("<b>bold</b>.html"), QStringLiteral("<p>x</p>"));
    auto* name = editor->findChild<QVText*>("editorFileName");
    ASSERT_TRUE(name);
    // The name may be broken over several lines, so they are joined before comparing; the tags
    // must appear as typed.
    EXPECT_EQ(name->shownLines().join(QString()), QStringLiteral("<b>bold</b>.html"));
    EXPECT_EQ(button("editorSave")->toolTip(), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(editor->view()->language(), QStringLiteral("xml"));
}

} // namespace

TEST_F(CodeEditorDialogTest, SwitchesToTheFullScreenPageBelow600PixelsAndKeepsTheUnsavedText)
{
    open(QStringLiteral("main.py"), QStringLiteral("print(1)\n"));
    ASSERT_FALSE(editor->isFullScreen());
    type(QStringLiteral("x"));
    ASSERT_TRUE(editor->hasChanges());
    const QString text = editor->view()->text();

    // False for a widget that does not exist as well as for a hidden one, so a layout may do
    // either with the parts it does not use.
    const auto shown = [this](const char* name) {
        auto* w = editor->findChild<QWidget*>(QLatin1String(name));
        return w && w->isVisibleTo(editor);
    };
    // Width, expected layout: the page fills the window and carries the
    // top bar's Save and "Modified" and the bottom bar's line count.
    const struct
    {
        int width;
        bool page;
    } steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    // Each width changes the layout of the same open editor, starting from the dialog, and 599 and
    // 600 pin the exact limit. Text and changes must survive every switch.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 800);
        settle();
        EXPECT_EQ(editor->isFullScreen(), step.page);
        EXPECT_EQ(editor->geometry() == window.rect(), step.page);
        EXPECT_EQ(shown("editorPageSave"), step.page);
        EXPECT_EQ(shown("pageSubtitle"), step.page);
        EXPECT_EQ(shown("editorPageLines"), step.page);
        EXPECT_EQ(shown("editorSave"), !step.page);
        EXPECT_EQ(shown("editorModified"), !step.page);
        EXPECT_EQ(editor->view()->text(), text);
        EXPECT_TRUE(editor->hasChanges());
    }

    // On the page: Save saves, and once saved "Modified" goes.
    window.resize(390, 844);
    settle();
    auto* pageSave = editor->findChild<QVButton*>(QStringLiteral("editorPageSave"));
    QTest::mouseClick(pageSave, Qt::LeftButton, {}, pageSave->rect().center());
    settle();
    EXPECT_EQ(saves, QStringList{text});
    EXPECT_TRUE(shown("editorPageSaving"));
    EXPECT_FALSE(shown("editorPageSave"));
    finishSave(SaveOutcome::saved);
    EXPECT_FALSE(shown("pageSubtitle"));
    // The text "xprint(1)\n" counts as two lines, the empty last one included.
    EXPECT_EQ(editor->findChild<QVText*>(QStringLiteral("editorPageLines"))->text(),
              QStringLiteral("2 lines"));
}

TEST_F(CodeEditorDialogTest, BackOnTheFullScreenPageAsksWhileTheTextIsModified)
{
    // Narrowed before opening, so the editor starts as a page instead of switching to one.
    window.resize(390, 844);
    settle();
    open(QStringLiteral("notes.txt"), QStringLiteral("a"));
    ASSERT_TRUE(editor->isFullScreen());
    EXPECT_EQ(editor->geometry(), window.rect());
    type(QStringLiteral("b"));
    QTest::keyClick(editor->view(), Qt::Key_Escape);
    settle();
    ASSERT_TRUE(question()) << "back with changes asks instead of leaving";
    question()->finish(0); // Cancel
    settle();
    EXPECT_FALSE(closed);
    EXPECT_EQ(editor->view()->text(), QStringLiteral("ba"));

    // Without changes the page can be left at once.
    QTest::keyClick(editor->view(), Qt::Key_Backspace);
    // Checked without settle(): the change state follows the key press directly.
    ASSERT_FALSE(editor->hasChanges());
    QTest::keyClick(editor->view(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(closed);
}

// Alt+Left and the mouse's back button are the page's back too: they ask
// while the text is modified and leave once it is not. The dialog layout
// keeps Alt+Left for the text.
TEST_F(CodeEditorDialogTest, AltLeftAndTheMouseBackButtonLeaveThePage)
{
    using namespace quorvanth::testing;
    window.resize(390, 844);
    settle();
    open(QStringLiteral("notes.txt"), QStringLiteral("a"));
    ASSERT_TRUE(editor->isFullScreen());
    type(QStringLiteral("b"));
    pressAltLeft(editor->view());
    settle();
    ASSERT_TRUE(question()) << "back with changes asks instead of leaving";
    question()->finish(0); // Cancel
    settle();
    EXPECT_FALSE(closed);
    QTest::keyClick(editor->view(), Qt::Key_Backspace);
    ASSERT_FALSE(editor->hasChanges());
    // A scroll area gets its mouse events through its viewport, so the click is sent there and not
    // to the view.
    clickMouseBack(editor->view()->viewport());
    settle();
    EXPECT_TRUE(closed);

    closed = false;
    window.resize(1280, 800);
    settle();
    open(QStringLiteral("notes.txt"), QStringLiteral("a"));
    ASSERT_FALSE(editor->isFullScreen());
    // The text is unmodified, so a back that took effect would close the editor without a
    // question; that is why closed is checked as well as question().
    pressAltLeft(editor->view());
    clickMouseBack(editor->view()->viewport());
    settle();
    EXPECT_FALSE(closed) << "the dialog is no page";
    EXPECT_FALSE(question());
}

// On the page the last line scrolls clear of the screen's lower edge.
TEST_F(CodeEditorDialogTest, ThePageLeavesRoomBelowTheLastLine)
{
    window.resize(390, 844);
    settle();
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("line %1").arg(i);
    // Joined without a final line feed, so the last of the 200 lines is number 199.
    open(QStringLiteral("notes.txt"), lines.join(QLatin1Char('\n')));
    ASSERT_TRUE(editor->isFullScreen());
    CodeView* view = editor->view();
    // How far the last line, scrolled to the end, ends above the editor's
    // lower edge.
    const auto roomBelow = [&] {
        // Scrolls to the end on each call, because a resize changes what is visible.
        view->setCursorPosition(199, 0);
        view->ensureLineVisible(199);
        settle();
        const long position = view->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 199);
        // Scintilla gives the top of the line within the viewport; adding the line height gives
        // its bottom, which is then mapped to the view. A bottom at 740 in a view 800 high leaves
        // 60.
        const int bottom = int(view->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, position)) +
                           view->textHeight(199);
        return view->height() - view->viewport()->mapTo(view, QPoint(0, bottom)).y();
    };
    EXPECT_GE(roomBelow(), 48);

    // The dialog layout ends the text at its frame.
    window.resize(1280, 800);
    settle();
    ASSERT_FALSE(editor->isFullScreen());
    // Measures the same view as before, since switching the layout keeps it.
    EXPECT_LT(roomBelow(), 48);
}
