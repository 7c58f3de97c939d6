/*
 * Drives the text preview dialog in a test window and checks what its buttons, keys and layouts
 * do. The fixture opens the dialog on the overlay host; the callbacks given to it and the end of
 * the show task all append words to one shared event list, so a test reads both which actions ran
 * and in what order. Widgets are found by object name, and pending events are pumped after opening
 * and closing so that the host has caught up. The cases cover the dialog form, the full-screen
 * page of narrow windows and the colour picked from a file name.
 */
#include "features/browser/widgets/text_preview_dialog.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "features/browser/widgets/code_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include "support/back_keys.h"
#include "support/dialog_window_test.h"
#include <QClipboard>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

class TextPreviewDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // ASSERT_TRUE works only in a function returning void, so the opened dialog is handed over
    // through the member `preview`.
    void open(const QString& content, const QString& fileName, std::optional<qint64> size,
              bool withDownload = true)
    {
        // Stays empty when withDownload is false, and the download button is then expected to be
        // disabled.
        std::function<void()> onDownload;
        if (withDownload)
            onDownload = [this] { events << "download"; };
        // What the editor sees when Edit runs: is the preview still up?
        std::function<void()> onEdit = [this] {
            // Depth 0 means the overlay was already gone when the callback ran, so the event text
            // itself records the order.
            events << (host->depth() == 0 ? "edit after the preview closed" : "edit over the preview");
        };
        // show is evaluated first, as the argument. watch then starts at once, as QCoro tasks do,
        // and stays suspended until the dialog's task ends.
        task = watch(TextPreviewDialog::show(&window, content, fileName, size, onDownload, onEdit));
        settle();
        preview = qobject_cast<TextPreviewDialog*>(host->topContent());
        ASSERT_TRUE(preview);
    }
    // Takes the task by value, so the coroutine frame owns it while suspended. "closed" is
    // appended only after the shown task has ended.
    QCoro::Task<void> watch(QCoro::Task<void> shown)
    {
        co_await std::move(shown);
        events << "closed";
    }
    // Handling one event can post another, for example when a handler resumes a coroutine, so a
    // single pass may not be enough.
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Gives null when the preview has no such child of type T; the size check for a file of
    // unknown size relies on that.
    template <class T> T* child(const char* name) const
    {
        return preview->findChild<T*>(QLatin1String(name));
    }

    // Turns null by itself when the dialog is destroyed, so the loops that open one preview after
    // another keep no dangling pointer.
    QPointer<TextPreviewDialog> preview;
    QCoro::Task<void> task;
    QStringList events;
};

// The event list is not cleared between the steps, so each comparison also shows that no earlier
// action ran a second time.
TEST_F(TextPreviewDialogTest, ActionsCallTheirCallbacks)
{
    open(QStringLiteral("{\n  \"a\": 1\n}"), QStringLiteral("config.JSON"), 2048);

    // Download leaves the preview open; a click outside does not close it.
    child<QAbstractButton>("previewDownload")->click();
    settle();
    EXPECT_EQ(events, QStringList{"download"});
    EXPECT_FALSE(host->dismissTop());
    EXPECT_EQ(host->topContent(), preview.data());

    // Copy puts the whole text on the clipboard and says so for 2 seconds.
    QGuiApplication::clipboard()->clear();
    child<QAbstractButton>("previewCopy")->click();
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("{\n  \"a\": 1\n}"));
    EXPECT_EQ(bars->currentMessage(), appLocalizationsEn().preview_contentCopied());
    // Moves the test clock one millisecond past the 2 seconds, so the message expires without a
    // real wait.
    clock.advance(std::chrono::milliseconds(2001));
    EXPECT_FALSE(bars->isShowing());

    // Edit closes the preview before the editor opens.
    child<QAbstractButton>("previewEdit")->click();
    settle();
    EXPECT_EQ(events, (QStringList{"download", "edit after the preview closed", "closed"}));
    EXPECT_EQ(host->depth(), 0);
}

TEST_F(TextPreviewDialogTest, CloseControlsCloseWithoutActing)
{
    // Escape in the text, or on a button of the panel, closes it as Close does.
    for (const char* control : {"previewClose", "previewCloseIcon", "Escape in the text", "Escape on Copy"}) {
        SCOPED_TRACE(control);
        // All four rounds share one fixture; without this the "closed" of earlier rounds would
        // still be in the list.
        events.clear();
        open(QStringLiteral("x"), QStringLiteral("notes.txt"), std::nullopt, false);
        EXPECT_FALSE(child<QAbstractButton>("previewDownload")->isEnabled()) << "no download action";
        // The first two entries are object names of buttons, the other two only labels for a key
        // press. QByteArray makes == compare the text, where two const char* would compare
        // addresses.
        if (QByteArray(control) == "Escape in the text")
            QTest::keyClick(preview->view(), Qt::Key_Escape);
        else if (QByteArray(control) == "Escape on Copy")
            QTest::keyClick(child<QAbstractButton>("previewCopy"), Qt::Key_Escape);
        else
            child<QAbstractButton>(control)->click();
        settle();
        EXPECT_EQ(events, QStringList{"closed"});
        EXPECT_EQ(host->depth(), 0);
    }
}

TEST_F(TextPreviewDialogTest, ShowsTheTextReadOnlyWithItsSizeAndLineCount)
{
    const auto& l10n = appLocalizationsEn();
    const struct
    {
        const char* what;
        QString content;
        QString fileName;
        std::optional<qint64> size;
        // The number of line breaks plus one: "" gives 1 and "a\nb\n" gives 3, as the empty text
        // after the last break counts too.
        int lines;
        // Follows from the file name: "Dockerfile" has a language without any extension, and the
        // capitals of ".JSON" make no difference.
        std::optional<QString> language;
    } cases[] = {
        {"empty file", "", "empty.txt", 0, 1, std::nullopt},
        {"unknown size", "a\nb\n", "Dockerfile", std::nullopt, 3, "dockerfile"},
        {"json", "{}", "config.JSON", 1536, 1, "json"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        open(k.content, k.fileName, k.size);
        EXPECT_EQ(child<QVText>("previewFileName")->text(), k.fileName);
        // With an unknown size the label does not exist at all, so the pointer may be null. A size
        // of 0 is a known one: the optional is tested for presence, not for its value, and a label
        // is expected.
        auto* size = child<QVText>("previewFileSize");
        EXPECT_EQ(size ? std::optional<QString>(size->text()) : std::nullopt,
                  k.size ? std::optional<QString>(ByteFormat::size(*k.size)) : std::nullopt);
        EXPECT_EQ(child<QVText>("previewLines")->text(), l10n.editor_linesCount(k.lines));
        ASSERT_TRUE(preview->view());
        EXPECT_EQ(preview->view()->text(), k.content);
        EXPECT_EQ(preview->view()->language(), k.language);
        // Typing changes nothing.
        QTest::keyClicks(preview->view(), QStringLiteral("zz"));
        EXPECT_EQ(preview->view()->text(), k.content);
        child<QAbstractButton>("previewClose")->click();
        settle();
    }
}

// Needs no window, as categoryColor is static. Capitals are ignored ("App.VUE" is green), a bare
// ".env" still gets a colour, and "Dockerfile" is grey although the code view has a language for
// it.
TEST(TextPreviewCategory, IconColourFollowsTheFileKind)
{
    const QColor green = QColor::fromRgb(0x3FB950), lightBlue = QColor::fromRgb(0x58A6FF),
                 grey = QColor::fromRgb(0x8B949E);
    const std::pair<const char*, QColor> cases[] = {
        {"main.rs", green},       {"App.VUE", green},  {"config.JSON", lightBlue},
        {"notes.md", lightBlue},  {".env", lightBlue}, {"Dockerfile", grey},
        {"archive.tar.gz", grey}, {"script.sh", grey}, {"README", grey},
    };
    for (const auto& [name, colour] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TextPreviewDialog::categoryColor(QString::fromLatin1(name)), colour);
    }
}

} // namespace

TEST_F(TextPreviewDialogTest, SwitchesToTheFullScreenPageBelow600PixelsWithItsActions)
{
    open(QStringLiteral("a\nb\nc"), QStringLiteral("config.json"), 2048);
    // Starting in the dialog form makes the first step below a real switch.
    ASSERT_FALSE(preview->isFullScreen());
    CodeView* view = preview->view();
    view->setSelection(1, 0, 2, 1);
    // isVisibleTo tells whether the widget would show if the preview did, whatever the state of
    // the window. A missing widget counts as not shown.
    const auto shown = [this](const char* name) {
        auto* w = child<QWidget>(name);
        return w && w->isVisibleTo(preview);
    };
    const struct
    {
        int width;
        bool page;
    } steps[] = {{599, true}, {600, false}, {390, true}};
    // 599 and 600 lie on either side of the limit, and 390 goes back, so one dialog crosses it in
    // both directions.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 800);
        settle();
        EXPECT_EQ(preview->isFullScreen(), step.page);
        EXPECT_EQ(preview->geometry() == window.rect(), step.page);
        for (const char* name :
             {"previewPageEdit", "previewPageDownload", "previewPageCopy", "previewPageLines"})
            EXPECT_EQ(shown(name), step.page) << name;
        EXPECT_EQ(shown("previewCopy"), !step.page);
        EXPECT_EQ(shown("previewCloseIcon"), !step.page);
        // The same view, with its selection.
        EXPECT_EQ(preview->view(), view);
        EXPECT_EQ(view->selectedText(), QStringLiteral("b\nc"));
    }
    // The last step left the page form up, so its own widgets are read and clicked from here on.
    EXPECT_EQ(child<QVText>("pageSubtitle")->text(), ByteFormat::size(2048));
    EXPECT_EQ(child<QVText>("previewPageLines")->text(), QStringLiteral("3 lines"));

    child<QVIconButton>("previewPageCopy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb\nc"));
    child<QVIconButton>("previewPageDownload")->click();
    EXPECT_EQ(events, QStringList{"download"});
    child<QVIconButton>("previewPageEdit")->click();
    settle();
    EXPECT_EQ(events, (QStringList{"download", "edit after the preview closed", "closed"}));
}

TEST_F(TextPreviewDialogTest, FullScreenPageLeavesOnBackAndShowsNoSizeWhenUnknown)
{
    // Narrowed before opening, so the preview starts as a page instead of turning into one.
    window.resize(390, 844);
    settle();
    open(QStringLiteral("x"), QStringLiteral("README"), std::nullopt, false);
    ASSERT_TRUE(preview->isFullScreen());
    // Unlike the size label of the dialog form, the subtitle exists without a size and is merely
    // hidden.
    EXPECT_FALSE(child<QWidget>("pageSubtitle")->isVisibleTo(preview));
    EXPECT_FALSE(child<QVIconButton>("previewPageDownload")->isEnabled()) << "no download action";
    QTest::keyClick(preview->view(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(events, QStringList{"closed"});
}

TEST_F(TextPreviewDialogTest, AltLeftAndTheMouseBackButtonLeaveThePage)
{
    using namespace quorvanth::testing;
    const std::function<void(QWidget*)> gestures[] = {pressAltLeft, clickMouseBack};
    for (const auto& gesture : gestures) {
        events.clear();
        window.resize(390, 844);
        settle();
        open(QStringLiteral("x"), QStringLiteral("README"), std::nullopt, false);
        ASSERT_TRUE(preview->isFullScreen());
        // Sent to the viewport inside the text view, so the gesture has to work while the pointer
        // or focus is in the text.
        gesture(preview->view()->viewport());
        settle();
        EXPECT_EQ(events, QStringList{"closed"});
    }
}
