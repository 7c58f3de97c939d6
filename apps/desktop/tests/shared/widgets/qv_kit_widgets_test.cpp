/*
 * Exercises the kit's widgets by sending them mouse and key events, then reading geometry, text,
 * pixels or answers. The fixture supplies a shown window with an overlay host, and the dialogs
 * opened on that window are found again as the host's top content. Dialogs answer through
 * coroutines, which Outcome collects, so a test starts one, acts on it, settles and then reads the
 * results. The tests run no event loop of their own: posted layouts and resumptions take effect
 * only when settle() delivers them. Language, theme and animations are global settings that tests
 * change and must leave as the next one expects.
 */
#include "core/layout/engine_unavailable_banner.h"
#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/layouts/qv_breadcrumb.h"
#include "shared/layouts/qv_sidebar.h"
#include "shared/widgets/qv_action_bar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace quorvanth;

namespace {

// Starts a dialog's show and counts how often, and with what, it completes.
template <class T> struct Outcome
{
    // A list and not a single value, so that a dialog completing twice shows up as two entries.
    std::vector<T> results;
    QCoro::Task<void> task;

    // A QCoro task runs at once up to its first suspension, so the dialog's show has already begun
    // when this returns.
    void start(QCoro::Task<T> shown) { task = collect(std::move(shown)); }
    // The task is taken by value so that it lives in the coroutine's frame during the wait. The
    // result is written through this, so the Outcome has to stay in place until the dialog has
    // answered.
    QCoro::Task<void> collect(QCoro::Task<T> shown) { results.push_back(co_await std::move(shown)); }
};

// Gives each test a fresh 1000 by 700 window with its overlay host, English texts and no
// animations, so that sizes and states can be read right after settle().
class KitWidgetTest : public ::testing::Test
{
protected:
    KitWidgetTest()
    {
        // Buttons are looked up by their English labels, so the language has to be fixed before a
        // dialog is built.
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        window.resize(1000, 700);
        window.show();
        host = new OverlayHost(&window);
    }
    // Animations are switched back on here, so a test may leave them in either state.
    ~KitWidgetTest() override { QVMotion::setAnimationsEnabled(true); }

    // Delivers what the next pass of the event loop would: layouts of what
    // was just shown, and the resumption of tasks waiting on a closed overlay.
    static void settle() { QCoreApplication::sendPostedEvents(); }
    // Settles first, so each call also delivers pending events. Answers null when the top content
    // is not a QVDialog.
    QVDialog* shownDialog() const
    {
        settle();
        return qobject_cast<QVDialog*>(host->topContent());
    }
    // Finds a button of the top dialog by its exact label. A dialog must be open, since the result
    // of shownDialog() is used unchecked; null means that no button has this label.
    QVButton* button(const QString& label) const
    {
        for (QVButton* b : shownDialog()->findChildren<QVButton*>()) {
            if (b->label() == label)
                return b;
        }
        return nullptr;
    }

    QWidget window;
    OverlayHost* host = nullptr;
};

} // namespace

TEST_F(KitWidgetTest, ALoadingButtonSwallowsClicks)
{
    int pressed = 0;
    QVButton b(QStringLiteral("Save"), QVButtonVariant::primary, QVButtonSize::medium, [&] { ++pressed; });
    // Only the loading state differs between the two clicks: the first leaves the count at 0, the
    // second brings it to 1.
    b.setLoading(true);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(pressed, 0);
    b.setLoading(false);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    // Without a callback the button is disabled from the start, with no call to setLoading().
    QVButton withoutAction(QStringLiteral("Save"), QVButtonVariant::primary);
    EXPECT_FALSE(withoutAction.isEnabled());
}

TEST_F(KitWidgetTest, ConfirmAnswersTrueOnlyForTheConfirmButton)
{
    struct Case
    {
        const char* how;
        bool expected;
    };
    for (const Case c : {Case{"confirm", true}, Case{"cancel", false}, Case{"barrier", false}}) {
        SCOPED_TRACE(c.how);
        Outcome<bool> outcome;
        outcome.start(QVConfirmDialog::show(&window, QVIconId::deleteOutline, QStringLiteral("Forget it?"),
                                            QStringLiteral("Forget")));
        ASSERT_NE(shownDialog(), nullptr);
        // Showing the dialog must not answer by itself; the one entry expected below has to come
        // from the click.
        EXPECT_TRUE(outcome.results.empty());
        ASSERT_NE(button(QStringLiteral("Confirm")), nullptr) << "the default confirm label";
        // The barrier is the dialog's parent widget. The point (3, 3) is in its corner, clear of
        // the dialog, so the click counts as one beside it.
        const QString how = QString::fromLatin1(c.how);
        if (how == QLatin1String("confirm"))
            QTest::mouseClick(button(QStringLiteral("Confirm")), Qt::LeftButton);
        else if (how == QLatin1String("cancel"))
            QTest::mouseClick(button(QStringLiteral("Cancel")), Qt::LeftButton);
        else
            QTest::mouseClick(shownDialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        // The waiting coroutine resumes through a posted event, so the answer is not in the list
        // until this has run.
        settle();
        // A second close of the same dialog changes nothing.
        host->dismissTop();
        settle();
        // Comparing the whole list checks the value and the count together: confirming must give
        // exactly {true}, even after the second close.
        EXPECT_EQ(outcome.results, std::vector<bool>{c.expected}) << c.how;
        // A plain sendPostedEvents() holds back deferred deletions at this loop level; they are
        // delivered only when asked for by type. This clears what the close queued before the next
        // case opens its dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(KitWidgetTest, InputDialogValidatesShowsTheErrorUntilTypingAndAnswersUntrimmed)
{
    Outcome<std::optional<QString>> outcome;
    QVInputDialog::Options o;
    o.title = QStringLiteral("Rename");
    o.label = QStringLiteral("Name");
    o.confirmLabel = QStringLiteral("Rename");
    o.initialValue = QStringLiteral("report.txt");
    // The validator returns the error to show, or nullopt to accept the text.
    o.validator = [](const QString& text) -> std::optional<QString> {
        if (text.contains(QLatin1Char('/')))
            return QStringLiteral("No slashes");
        return std::nullopt;
    };
    outcome.start(QVInputDialog::show(&window, o));
    QVTextField* field = shownDialog()->findChild<QVTextField*>();
    QLineEdit* edit = field->lineEdit();
    EXPECT_EQ(edit->text(), QStringLiteral("report.txt"));
    // The window's own focus widget: set whether or not the offscreen window is active.
    EXPECT_EQ(window.focusWidget(), edit) << "the dialog hands its focus to the field";
    // The initial text is not selected, so a first key press adds to the name and does not replace
    // it.
    EXPECT_FALSE(edit->hasSelectedText());

    edit->setText(QStringLiteral("a/b"));
    // Return submits the field like the confirm button does, so "a/b" goes through the validator
    // and is refused; the dialog stays open without an answer.
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(field->errorText(), QStringLiteral("No slashes"));
    EXPECT_TRUE(outcome.results.empty());
    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(field->errorText(), std::nullopt) << "typing clears the error";

    // Replaces the whole text, including the X typed above. The two leading spaces and the
    // trailing one must come back in the answer.
    edit->setText(QStringLiteral("  new name.txt "));
    QTest::mouseClick(button(QStringLiteral("Rename")), Qt::LeftButton);
    settle();
    // Stops the test here if there is no answer, because the next line reads the first entry.
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0], QStringLiteral("  new name.txt "));
}

// The error line under the field shows whole without scrolling: the dialog
// grows by its height when it appears (a long one wraps).
TEST_F(KitWidgetTest, InputDialogGrowsToShowItsError)
{
    for (const QString& error :
         {QStringLiteral("Name required"),
          QStringLiteral("A name cannot contain any of these characters: / \\ : * ? "
                         "\" < > | nor end with a space or a dot, whatever the server")}) {
        SCOPED_TRACE(error.toStdString());
        Outcome<std::optional<QString>> outcome;
        QVInputDialog::Options o;
        o.title = QStringLiteral("New Folder");
        o.label = QStringLiteral("Folder name");
        o.confirmLabel = QStringLiteral("Create");
        // Refuses any text, so that Return on the untouched, empty field is enough to bring up the
        // error. The error is captured by copy, which keeps the validator independent of the loop
        // variable.
        o.validator = [error](const QString&) -> std::optional<QString> { return error; };
        outcome.start(QVInputDialog::show(&window, o));
        QVDialog* dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        QVTextField* field = dialog->findChild<QVTextField*>();
        // Taken before the error exists, as the base for the growth checked below.
        const int before = dialog->height();
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        settle();
        settle();
        ASSERT_EQ(field->errorText(), error);
        EXPECT_GT(dialog->height(), before);
        auto* scroll = dialog->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A scroll bar's maximum is 0 when the content is no taller than the viewport.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
        // The field with its error line ends inside what the dialog shows.
        const QRect shown = scroll->viewport()->rect();
        // Maps the field into the viewport's coordinates, so that its bottom edge can be compared
        // with the visible area directly.
        const QRect fieldRect(field->mapTo(scroll->viewport(), QPoint(0, 0)), field->size());
        EXPECT_LE(fieldRect.bottom(), shown.bottom());
        // The field must not be squeezed either: a dialog could avoid scrolling by pressing the
        // error line out of sight.
        EXPECT_GE(field->height(), field->sizeHint().height());

        QTest::keyClick(field->lineEdit(), Qt::Key_A);
        EXPECT_EQ(field->errorText(), std::nullopt);
        // The validator never accepts, so confirming could not close this dialog; it is finished
        // directly with an empty answer.
        dialog->finish(QVariant());
        settle();
    }
}

// The message above the field shows every line it wraps onto, on a phone
// and on a wide window: it had the height of one line, so a message of two
// showed the bottom of one and the top of the next.
TEST_F(KitWidgetTest, InputDialogShowsItsWholeMessage)
{
    for (const QSize size : {QSize(480, 800), QSize(1000, 700)}) {
        for (const QString& text :
             {QStringLiteral("Enter your password."),
              QStringLiteral("Saisissez le mot de passe de votre compte pour confirmer la suppression."),
              QStringLiteral("Saisissez le mot de passe de votre compte pour confirmer la suppression. "
                             "Cette action est irréversible : toutes vos données seront supprimées.")}) {
            SCOPED_TRACE(QStringLiteral("%1 px: %2").arg(size.width()).arg(text).toStdString());
            // The window is resized before the dialog opens, so the dialog is laid out for this
            // size from the beginning.
            window.resize(size);
            Outcome<std::optional<QString>> outcome;
            QVInputDialog::Options o;
            o.title = QStringLiteral("Delete Account");
            o.message = text;
            o.label = QStringLiteral("Password");
            o.confirmLabel = QStringLiteral("Delete Account");
            o.obscureText = true;
            outcome.start(QVInputDialog::show(&window, o));
            QVDialog* dialog = shownDialog();
            ASSERT_NE(dialog, nullptr);
            settle();
            // The message is picked out by its text, as the dialog may hold other QVText children.
            QVText* message = nullptr;
            for (QVText* t : dialog->findChildren<QVText*>()) {
                if (t->text() == text)
                    message = t;
            }
            ASSERT_NE(message, nullptr);
            // The height is checked against what the text needs at the width it really got, so the
            // test holds for any number of wrapped lines.
            EXPECT_GE(message->height(), message->heightForWidth(message->width()))
                << message->shownLines().size() << " lines";
            auto* scroll = dialog->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
            dialog->finish(QVariant());
            settle();
        }
    }
}

TEST_F(KitWidgetTest, InputDialogCancelAndBarrierAnswerNothing)
{
    for (const bool viaBarrier : {false, true}) {
        Outcome<std::optional<QString>> outcome;
        QVInputDialog::Options o;
        o.title = QStringLiteral("Secret");
        o.label = QStringLiteral("Password");
        o.confirmLabel = QStringLiteral("OK");
        o.obscureText = true;
        // Accepts any text, so the empty answer below can only come from the way the dialog was
        // closed.
        o.validator = [](const QString&) { return std::optional<QString>(); };
        outcome.start(QVInputDialog::show(&window, o));
        EXPECT_EQ(shownDialog()->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
        if (viaBarrier)
            QTest::mouseClick(shownDialog()->parentWidget(), Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::mouseClick(button(QStringLiteral("Cancel")), Qt::LeftButton);
        settle();
        // Exactly one entry holding nullopt: closing does answer, and the answer differs from an
        // empty string.
        EXPECT_EQ(outcome.results, (std::vector<std::optional<QString>>{std::nullopt}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(KitWidgetTest, DialogIsNearlyFullWidthOnACompactWindowAndStacksWideActions)
{
    window.resize(375, 700);
    QVDialog::Options o;
    o.title = QStringLiteral("Replace?");
    o.actions = {new QVButton(QStringLiteral("Cancel everything now"), QVButtonVariant::secondary),
                 new QVButton(QStringLiteral("Replace every file"), QVButtonVariant::primary)};
    QVDialog dialog(o, &window);
    EXPECT_TRUE(dialog.isCompact());
    // 375 less 32 leaves 343. The action bar is then measured at 343 - 32 = 311, where the two
    // labels do not fit side by side.
    EXPECT_EQ(dialog.sizeHint().width(), 343);
    EXPECT_FALSE(dialog.actionBar()->fitsInRow(343 - 32));
    // Two stacked buttons of 48 with a gap of 8 between them make 104.
    EXPECT_EQ(dialog.actionBar()->heightForWidth(343 - 32), 48 + 8 + 48);

    window.resize(1000, 700);
    QVDialog wide(o, &window);
    EXPECT_FALSE(wide.isCompact());
    // On a wide window the dialog keeps its own width of 400 instead of following the window.
    EXPECT_EQ(wide.sizeHint().width(), 400);
}

// A wrapped text never leaves one character alone on its last line, at any
// width (Japanese breaks between any two characters), and still breaks only
// where the language allows.
TEST_F(KitWidgetTest, WrappedTextNeverEndsOnALoneCharacter)
{
    const QString texts[] = {
        appLocalizationsJa().browser_welcomeMessage(), appLocalizationsJa().browser_welcomeTitle(),
        appLocalizationsJa().browser_emptyFolder(),    appLocalizationsZh().browser_welcomeMessage(),
        appLocalizationsEn().browser_welcomeMessage(),
    };
    for (const QString& text : texts) {
        QVText label(text, QVTypography::bodyMedium(),
                     [](const QVColorsExtension& c) { return c.textPrimaryColor(); });
        label.setWordWrap(true);
        // The upper bound of the loop is the width the text asks for by itself; the narrower
        // widths, from 100 pixels up, are the ones expected to wrap.
        const int natural = label.sizeHint().width();
        int checked = 0;
        for (int width = 100; width < natural; ++width) {
            label.resize(width, 400);
            const QStringList lines = label.shownLines();
            // A text still on one line has no last line to judge, so this width is not counted as
            // checked.
            if (lines.size() < 2)
                continue;
            ++checked;
            SCOPED_TRACE(::testing::Message()
                         << width << " px: " << lines.join(QStringLiteral(" / ")).toStdString());
            // Counts graphemes, because one visible character can take several QChars. The line is
            // trimmed first so that a trailing space does not pass for a second character.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, lines.last().trimmed());
            int last = 0;
            // toNextBoundary() gives -1 at the end. For "ab" it gives 1, 2 and then -1, so last
            // becomes 2.
            while (graphemes.toNextBoundary() > 0)
                ++last;
            ASSERT_GE(last, 2);
            EXPECT_EQ(label.heightForWidth(width),
                      int(lines.size()) * QVTypography::bodyMedium().lineHeight());
            const QString joined = lines.join(QString());
            // The lines together must give back the text with its spaces. This also makes the sums
            // of line lengths below valid positions in it, so the test stops here if it fails.
            ASSERT_EQ(joined, text);
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, joined);
            qsizetype end = 0;
            // Leaves out the last line, whose end is the end of the text and not a break. With
            // lines of 5, 4 and 3 characters the positions tested are 5 and 9.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                end += lines[i].size();
                breaks.setPosition(end);
                EXPECT_TRUE(breaks.isAtBoundary()) << "broken inside a word";
            }
        }
        // Fails if no width made the text wrap, since the loop would otherwise pass without having
        // checked anything.
        EXPECT_GT(checked, 0) << text.toStdString();
    }
}

TEST_F(KitWidgetTest, ASidebarCreatedCollapsedIsNarrowAtOnce)
{
    // Animations are on while the sidebars are built, so a collapsed one that slid from 240 to 64
    // would be caught still too wide.
    QVMotion::setAnimationsEnabled(true);
    QVSidebar collapsed(nullptr, {}, nullptr, true, 240, 64);
    EXPECT_EQ(collapsed.width(), 64);
    EXPECT_EQ(collapsed.minimumWidth(), 64);
    QVSidebar expanded(nullptr, {}, nullptr, false, 240, 64);
    EXPECT_EQ(expanded.minimumWidth(), 240);
    // Off again before the change of state, so that the new width can be read straight after
    // setCollapsed().
    QVMotion::setAnimationsEnabled(false);
    expanded.setCollapsed(true);
    EXPECT_EQ(expanded.minimumWidth(), 64);
}

TEST_F(KitWidgetTest, BreadcrumbNavigatesFromEveryItemButTheCurrentFolder)
{
    QStringList visited;
    QVBreadcrumb crumb(QStringLiteral("/home/user/docs"), [&](const QString& path) { visited << path; });
    crumb.resize(600, 40);
    crumb.show();
    // The items are gathered before the first click, so the clicks go through a fixed list.
    QList<QWidget*> items;
    for (QVText* text : crumb.findChildren<QVText*>())
        items << text;
    // The root, home, user and docs. The last is the current folder, so four clicks must give
    // three visits, each with the path up to the clicked item.
    ASSERT_EQ(items.size(), 4);
    for (QWidget* item : items)
        QTest::mouseClick(item, Qt::LeftButton);
    EXPECT_EQ(visited,
              (QStringList{QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("/home/user")}));
}

TEST_F(KitWidgetTest, ALoadingButtonKeepsItsFillSoTheSpinnerStaysVisible)
{
    QVTheme::apply(false);
    QVButton b(QStringLiteral("Save"), QVButtonVariant::primary, QVButtonSize::medium, [] {});
    b.setLoading(true);
    // The button is never shown or laid out, so it needs a size before it can be grabbed.
    b.resize(b.sizeHint());
    const QImage image = b.grab().toImage();
    EXPECT_FALSE(b.isEnabled());
    // Six pixels in from the left at half height is fill, away from the middle of the button. It
    // must be the primary colour of the light theme even though the button reports itself as
    // disabled.
    EXPECT_EQ(image.pixelColor(6, image.height() / 2).rgb(), QColor::fromRgba(0xFF0969DA).rgb());
}

TEST_F(KitWidgetTest, DialogActionsKeepTheirSizeAndWrapOrStackWhenTheyDoNotFit)
{
    const QStringList four = {QStringLiteral("Cancel"), QStringLiteral("Skip"), QStringLiteral("Replace all"),
                              QStringLiteral("Replace")};
    const struct
    {
        const char* name;
        int windowWidth;
        QStringList labels;
        QString message;
    } cases[] = {
        {"wide, four actions", 1000, four, QStringLiteral("\"report.txt\" already exists in this folder.")},
        {"compact, four actions", 500, four, QStringLiteral("\"report.txt\" already exists in this folder.")},
        {"compact confirm",
         500,
         {QStringLiteral("Cancel"), QStringLiteral("Forget")},
         QStringLiteral("Forget the trusted identity of files.example.com? You will be asked again on the "
                        "next connection.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.resize(c.windowWidth, 700);
        QVDialog::Options o;
        o.title = QStringLiteral("Replace existing file?");
        o.message = c.message;
        // The empty callback keeps the buttons enabled; a button without an action would be
        // disabled.
        for (const QString& label : c.labels)
            o.actions << new QVButton(label, QVButtonVariant::secondary, QVButtonSize::medium, [] {});
        auto* dialog = new QVDialog(o, &window);
        // Read before the dialog is opened, and used below to choose the expected button height.
        const bool compact = dialog->isCompact();
        auto task = QVDialog::open(&window, dialog);
        settle();
        // Collects the area of the buttons seen so far. Each new one must not touch it, which
        // catches overlaps whether the bar wraps or stacks.
        QRegion covered;
        for (QVButton* action : dialog->actionBar()->findChildren<QVButton*>()) {
            SCOPED_TRACE(action->label().toStdString());
            const QRect inDialog(action->mapTo(dialog, QPoint(0, 0)), action->size());
            // Buttons are neither stretched nor squeezed in width; only the height changes, to 48
            // in a compact dialog.
            EXPECT_EQ(action->width(), action->sizeHint().width());
            EXPECT_EQ(action->height(), compact ? 48 : action->sizeHint().height());
            EXPECT_TRUE(dialog->rect().contains(inDialog));
            EXPECT_FALSE(covered.intersects(inDialog));
            covered += inDialog;
        }
        dialog->finish(QVariant());
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(KitWidgetTest, KitMeasurements)
{
    // A large button counts its icon size only where it draws an icon.
    QVButton large(QStringLiteral("Continue"), QVButtonVariant::primary, QVButtonSize::large, [] {});
    EXPECT_EQ(large.sizeHint().height(), 48);
    large.setIcon(QVIconId::addRounded);
    // An icon of 24 with 14 of padding above and below gives 52, more than the 48 without an icon.
    EXPECT_EQ(large.sizeHint().height(), 24 + 2 * 14);

    // The title stands 32 below the resting emblem.
    QVEmptyState empty(QVIconId::dns, QStringLiteral("No servers"));
    empty.resize(600, 600);
    empty.show();
    settle();
    // The emblem is the second item of the layout, so this index has to follow any change in the
    // order of items.
    const QWidget* emblem = empty.layout()->itemAt(1)->widget();
    ASSERT_NE(emblem, nullptr);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: an emblem ending on
    // row 199 and a title starting at 232 are 232 - 199 - 1 = 32 apart.
    EXPECT_EQ(empty.findChild<QVText*>()->y() - emblem->geometry().bottom() - 1, 32);

    // The engine banner is drawn in the theme's error colour.
    for (const bool dark : {false, true}) {
        QVTheme::apply(dark);
        EngineUnavailableBanner banner;
        banner.resize(600, 40);
        // Two pixels from the right edge of a banner 600 wide, where the background is expected
        // and not the text.
        EXPECT_EQ(banner.grab().toImage().pixelColor(598, 20).rgb(), QVColors::error.of(dark).rgb()) << dark;
    }
    // The loop ends in the dark theme, which is global, so the light one is put back.
    QVTheme::apply(false);
}

// A dialog that fits the window shows its whole body without a scroll bar,
// whatever the length of its wrapped texts (the last line of a translated
// warning was cut where the body wrapped once more than measured).
TEST_F(KitWidgetTest, DialogShowsItsWholeWrappedBodyWhenItFitsTheWindow)
{
    // Opens a dialog on `content`, runs `check` on it and its scroll area,
    // closes it.
    auto inDialog = [this](QWidget* content, const std::function<void(QVDialog*, QScrollArea*)>& check) {
        QVDialog::Options o;
        o.title = QStringLiteral("Unknown server identity");
        o.content = content;
        o.width = 520;
        auto* dialog = new QVDialog(std::move(o), &window);
        QCoro::Task<QVariant> shown = QVDialog::open(&window, dialog);
        settle();
        settle();
        auto* scroll = dialog->findChild<QScrollArea*>();
        // A failure here returns from the lambda only; the test itself goes on after the call.
        ASSERT_NE(scroll, nullptr);
        check(dialog, scroll);
        dialog->finish(QVariant());
        settle();
    };
    window.resize(1280, 900);
    const QString words = QStringLiteral(
        "Quorvanth todavía no ha verificado 127.0.0.1:45983 en este dispositivo. Desde la versión 1.1.1 "
        "comprueba la identidad de cada servidor antes de enviar tu contraseña, así que también se te "
        "preguntará una vez por los servidores que ya usabas. Antes de aceptarla, compara la huella digital "
        "de abajo con la que muestra tu proveedor de hosting.");
    // Steps through the lengths by three so that the line breaks fall in many different places.
    // The two labels wrap independently: a length of 60 gives texts of 60 and 30 characters.
    for (int length = 60; length <= words.size(); length += 3) {
        SCOPED_TRACE(length);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const QString& text : {words.left(length), words.left(length / 2)}) {
            auto* label = new QVText(text, QVTypography::bodyMedium(),
                                     [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
            label->setWordWrap(true);
            column->addWidget(label);
            column->addSpacing(16);
        }
        inDialog(content, [&](QVDialog* dialog, QScrollArea* scroll) {
            // A condition for the checks that follow: a dialog held down by the window's height
            // may rightly scroll.
            ASSERT_LT(dialog->height(), window.height() - 48) << "the dialog fits the window";
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing to scroll to";
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "a scroll bar with nothing to scroll";
            // Equality catches both mistakes: a viewport too low cuts the last line, one too high
            // leaves an empty strip.
            EXPECT_EQ(scroll->viewport()->height(), content->heightForWidth(scroll->viewport()->width()))
                << "blank room below the body";
        });
    }
    // A body taller than the window scrolls, with its bar.
    window.resize(1280, 400);
    // Eight copies of the text are far too tall for a window of 400, so the body has to scroll.
    auto* message = new QVText(QStringList(8, words).join(' '), QVTypography::bodyMedium(),
                               [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
    message->setWordWrap(true);
    inDialog(message, [&](QVDialog* dialog, QScrollArea* scroll) {
        // The dialog stops growing at the window's height, and the rest of the body is reached
        // through the visible bar.
        EXPECT_LE(dialog->height(), window.height());
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    });
}
