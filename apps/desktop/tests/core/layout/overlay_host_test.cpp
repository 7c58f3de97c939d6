/*
 * Drives a stack of modal overlays and a queue of message bars through real Qt widgets. An overlay
 * test starts a coroutine that stays suspended while its content is open; a close, a dismissal or
 * the end of the host settles it. The answer arrives through the event loop, so processEvents has
 * to run before an outcome is read. The bar tests use a manual clock instead, where a duration
 * passes only through advance.
 */
#include "core/layout/overlay_host.h"

#include "core/layout/snack_bar_host.h"
#include "core/utils/clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace std::chrono_literals;

namespace {

// Starts `show` and records its outcome when it completes.
struct Shown
{
    // Empty while the show still waits. Once set, an invalid QVariant means the content was
    // dismissed, and a valid one is the result given to close.
    std::optional<QVariant> outcome;
    QCoro::Task<void> task;

    // The coroutine runs up to its first suspension inside this constructor, so the content is
    // already open when it returns. It later writes outcome through this, so the object must stay
    // at its address until the show completes.
    Shown(OverlayHost& host, QWidget* content, OverlayHost::Options options)
    {
        task = run(host, content, options);
    }
    QCoro::Task<void> run(OverlayHost& host, QWidget* content, OverlayHost::Options options)
    {
        outcome = co_await host.show(content, options);
    }
};

class OverlayHostTest : public ::testing::Test
{
protected:
    OverlayHostTest()
    {
        window.resize(800, 600);
        window.show();
    }
    QWidget window;
    // Built from window, so it must be declared after it. The window is its parent and deletes it.
    OverlayHost* host = new OverlayHost(&window);
};

} // namespace

TEST_F(OverlayHostTest, CloseCompletesTheShowWithItsResultOnce)
{
    auto* content = new QLabel("dialog");
    Shown shown(*host, content, {});
    EXPECT_FALSE(shown.outcome.has_value()) << "show waits without a nested event loop";
    EXPECT_EQ(host->depth(), 1);
    EXPECT_EQ(OverlayHost::of(content), host);

    host->close(content, true);
    // The entry is already closing, so this second answer is ignored and the outcome stays true.
    host->close(content, false);
    EXPECT_FALSE(shown.outcome.has_value()) << "the answer arrives after the closing handler";
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown.outcome.has_value());
    EXPECT_EQ(*shown.outcome, QVariant(true));
    EXPECT_EQ(host->depth(), 0);
    EXPECT_FALSE(host->isVisible());
}

TEST_F(OverlayHostTest, BarrierAndEscapeDismissOnlyWhenAllowed)
{
    auto* modal = new QLabel("modal");
    modal->setFixedSize(200, 100);
    Shown locked(*host, modal, {.barrierDismissible = false});
    // The click goes to the host's first descendant widget, near its corner and away from the 200
    // by 100 label, so that it counts as a click on the barrier.
    QTest::mouseClick(host->findChildren<QWidget*>().first(), Qt::LeftButton, {}, QPoint(5, 5));
    // A top entry that may not be dismissed stays open, and false reports that nothing happened.
    EXPECT_FALSE(host->dismissTop());
    EXPECT_FALSE(locked.outcome.has_value());

    auto* dismissible = new QLabel("dismissible");
    dismissible->setFixedSize(200, 100);
    Shown top(*host, dismissible, {});
    EXPECT_EQ(host->topContent(), dismissible);
    // Escape is sent to the widget that holds the content, not to the label itself. It closes just
    // the top entry, so the locked one below becomes the top again.
    QTest::keyClick(dismissible->parentWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_TRUE(top.outcome.has_value());
    EXPECT_FALSE(top.outcome->isValid());
    EXPECT_EQ(host->topContent(), modal);

    // Closing from code works even for content that the user may not dismiss.
    host->close(modal, QStringLiteral("done"));
    QCoreApplication::processEvents();
    EXPECT_EQ(*locked.outcome, QVariant(QStringLiteral("done")));
}

TEST_F(OverlayHostTest, HostGoingAwayDismissesWhatIsOpen)
{
    auto* window2 = new QWidget;
    auto* host2 = new OverlayHost(window2);
    Shown shown(*host2, new QLabel("x"), {});
    // Deleting the window takes the host with it. The waiting show must then complete as a
    // dismissal, or its caller would stay suspended for good.
    delete window2;
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown.outcome.has_value());
    EXPECT_FALSE(shown.outcome->isValid());
}

TEST(SnackBarHostTest, ShowsOneBarAtATimeForItsDuration)
{
    ManualClock clock;
    QWidget window;
    window.resize(800, 600);
    SnackBarHost bars(&window, &clock);
    // The fields are text, duration, action label, action callback and background colour; empty
    // ones fall back to defaults.
    bars.showSnackBar({"Uploaded a.txt", 4000ms, {}, {}, {}});
    bars.showSnackBar({"Disconnected", 2000ms, {}, {}, {}});
    EXPECT_EQ(bars.currentMessage(), "Uploaded a.txt");
    EXPECT_EQ(bars.queued(), 1);
    clock.advance(3999ms);
    EXPECT_EQ(bars.currentMessage(), "Uploaded a.txt");
    // This reaches 4000 ms exactly, which ends the first bar. The second one's 2000 ms count from
    // now, not from when it was queued, so it ends at 6000 ms.
    clock.advance(1ms);
    EXPECT_EQ(bars.currentMessage(), "Disconnected");
    clock.advance(2000ms);
    EXPECT_FALSE(bars.isShowing());

    // A bar shown at once replaces the current one; queued ones still follow.
    bars.showSnackBar({"Download started", 4000ms, {}, {}, {}});
    bars.showSnackBar({"Uploaded b.txt", 4000ms, {}, {}, {}});
    bars.showSnackBarNow({"Loading notes.txt...", 30000ms, {}, {}, {}});
    EXPECT_EQ(bars.currentMessage(), "Loading notes.txt...");
    // The replaced "Download started" does not come back; the next bar is the one that was queued
    // behind it.
    bars.hideCurrent();
    EXPECT_EQ(bars.currentMessage(), "Uploaded b.txt");
    bars.clear();
    bars.showSnackBarNow({"Loading notes.txt...", 30000ms, {}, {}, {}});
    EXPECT_EQ(bars.currentMessage(), "Loading notes.txt...");
    bars.clear();

    int actions = 0;
    bars.showSnackBar({"Deleted", 4000ms, "Undo", [&] { ++actions; }, {}});
    // Clearing must also cancel the running timer and must not run the action, as nobody pressed
    // it.
    bars.clear();
    EXPECT_FALSE(bars.isShowing());
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(actions, 0);
}

// Each kind of bar leads with its own mark: action results an icon on green
// or red, a lost connection its icon on the usual fill, work under way a
// spinner; a plain bar only its text.
TEST(SnackBarHostTest, EachKindShowsItsMarkAndFill)
{
    ManualClock clock;
    QWidget window;
    window.resize(800, 600);
    // isVisible is true just when all ancestors are shown too, so the icon and spinner checks need
    // a shown window.
    window.show();
    SnackBarHost bars(&window, &clock);
    // The usual fill is measured from a plain bar rather than written down. The clear leaves the
    // host empty for the cases below.
    const QColor usual = [&] {
        bars.showSnackBar({"Plain", 4000ms, {}, {}, {}});
        const QColor fill = bars.currentBackground();
        bars.clear();
        return fill;
    }();
    const struct
    {
        SnackBarKind kind;
        bool icon;
        bool spinner;
        QColor fill;
    } cases[] = {
        {SnackBarKind::plain, false, false, usual},
        {SnackBarKind::success, true, false, QColor(0x4C, 0xAF, 0x50)},
        {SnackBarKind::failure, true, false, QColor(0xF4, 0x43, 0x36)},
        {SnackBarKind::disconnected, true, false, usual},
        {SnackBarKind::loading, false, true, usual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        SnackBar bar{"Text", 4000ms, {}, {}, {}};
        bar.kind = c.kind;
        bars.showSnackBar(std::move(bar));
        EXPECT_EQ(bars.currentKind(), c.kind);
        EXPECT_EQ(bars.findChild<QWidget*>("snackBarIcon")->isVisible(), c.icon);
        EXPECT_EQ(bars.findChild<QWidget*>("snackBarSpinnerBox")->isVisible(), c.spinner);
        EXPECT_EQ(bars.currentBackground(), c.fill);
        // Without this the next bar would queue behind the current one, and the checks would read
        // the previous kind.
        bars.clear();
    }
    // A colour the caller gives wins over the kind's.
    SnackBar bar{"Text", 4000ms, {}, {}, QColor(Qt::blue)};
    bar.kind = SnackBarKind::failure;
    bars.showSnackBar(std::move(bar));
    EXPECT_EQ(bars.currentBackground(), QColor(Qt::blue));
}
