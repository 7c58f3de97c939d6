// The small gestures of the compact pages: press and hold, pull to refresh
// and the back request, driven by the events a mouse, a finger or a
// keyboard produce.

#include "core/layout/back_request.h"
#include "core/layout/long_press.h"
#include "core/layout/pull_to_refresh.h"
#include "core/utils/clock.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Delivers the event directly and synchronously to the target, with the position in the target's
// own coordinates, so the gesture has reacted by the time this returns.
void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseEventSource source = Qt::MouseEventNotSynthesized)
{
    // After a release no button is held any more; for a press or a move the given button counts as
    // held.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // A finger arrives as a mouse event marked as made from touch.
    QMouseEvent event(type, QPointF(at), QPointF(at), target->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier, source);
    QApplication::sendEvent(target, &event);
}

} // namespace

// Time comes from a manual clock, so the hold passes without waiting and its last millisecond can
// be tested exactly.
TEST(LongPressGesture, HeldStillForTheHoldTime)
{
    ManualClock clock;
    QWidget target;
    target.resize(200, 200);
    LongPress press(&target, &clock);
    QSignalSpy fired(&press, &LongPress::longPressed);
    // Taken from the class, so the cases follow the hold time if it is changed.
    const auto hold = std::chrono::milliseconds(LongPress::holdMs());
    ASSERT_GT(hold.count(), 0);

    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        int fires;
    };
    const std::vector<Case> cases{
        {"held for the hold time",
         [&] {
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
             clock.advance(hold);
         },
         1},
        {"let go a moment early",
         [&] {
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
             // Released one millisecond short of the hold. The full hold that passes afterwards
             // shows that the release cancelled the press and did not merely delay it.
             clock.advance(hold - std::chrono::milliseconds(1));
             sendMouse(&target, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton);
             clock.advance(hold);
         },
         0},
        {"moved further than a drag start",
         [&] {
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
             // Two pixels beyond the platform's drag distance, so the press has become a drag and
             // the hold that follows must not count.
             sendMouse(&target, QEvent::MouseMove, {50, 50 + QApplication::startDragDistance() + 2},
                       Qt::LeftButton);
             clock.advance(hold);
         },
         0},
        {"a small tremble is still holding",
         [&] {
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton);
             // One pixel each way stays within the allowed movement, so the press keeps counting.
             sendMouse(&target, QEvent::MouseMove, {51, 51}, Qt::LeftButton);
             clock.advance(hold);
         },
         1},
        {"the secondary button",
         [&] {
             // Held as long and as still as in the first case, so only the button can make the
             // difference.
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::RightButton);
             clock.advance(hold);
         },
         0},
        {"a finger",
         [&] {
             sendMouse(&target, QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton,
                       Qt::MouseEventSynthesizedByQt);
             clock.advance(hold);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fired.clear();
        c.gesture();
        EXPECT_EQ(fired.size(), c.fires);
        // Ends a press that the case left open, so the next one starts with no button down.
        sendMouse(&target, QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton);
    }
    // Where it was pressed.
    fired.clear();
    // Different x and y values, so swapped coordinates would be noticed.
    sendMouse(&target, QEvent::MouseButtonPress, {30, 70}, Qt::LeftButton);
    clock.advance(hold);
    ASSERT_EQ(fired.size(), 1);
    EXPECT_EQ(fired.first().first().toPoint(), QPoint(30, 70));
}

// The release that ends a long press never reaches the widget as a click.
TEST(LongPressGesture, TheEndingReleaseIsEaten)
{
    ManualClock clock;
    QListWidget list;
    int releases = 0;
    // Counts the releases that reach it and returns false, so it never holds an event back itself.
    struct Counter : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonRelease)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &releases;
    // Qt asks the filter installed last first. Putting the counter in before the gesture is
    // created means it sees only what later filters let through.
    list.viewport()->installEventFilter(&counter);
    LongPress press(list.viewport(), &clock);
    sendMouse(list.viewport(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    clock.advance(std::chrono::milliseconds(LongPress::holdMs()));
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(releases, 0);
    // The clock does not move between this press and its release, so no long press begins and the
    // release must arrive.
    sendMouse(list.viewport(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(releases, 1) << "a plain click goes through";
}

TEST(PullToRefreshGesture, WheelAndFingerAtTheTopOnly)
{
    QListWidget list;
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(200, 300);
    list.show();
    QCoreApplication::processEvents();
    // Without a scroll range the cases that start at 30 would really start at the top and prove
    // nothing.
    ASSERT_GT(list.verticalScrollBar()->maximum(), 0);
    PullToRefresh pull(&list);
    QSignalSpy refreshed(&pull, &PullToRefresh::refreshRequested);
    QWidget* viewport = list.viewport();

    // Qt gives wheel angles in eighths of a degree, so 120 is the usual notch of 15 degrees; a
    // positive value turns the wheel up.
    auto wheel = [&](int up) {
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, up),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    // Moves in two steps, halfway and then the full distance, as a real drag arrives in several
    // events.
    auto drag = [&](int dy, Qt::MouseEventSource source) {
        sendMouse(viewport, QEvent::MouseButtonPress, {50, 20}, Qt::LeftButton, source);
        sendMouse(viewport, QEvent::MouseMove, {50, 20 + dy / 2}, Qt::LeftButton, source);
        sendMouse(viewport, QEvent::MouseMove, {50, 20 + dy}, Qt::LeftButton, source);
        sendMouse(viewport, QEvent::MouseButtonRelease, {50, 20 + dy}, Qt::LeftButton, source);
    };
    const auto touch = Qt::MouseEventSynthesizedByQt;
    struct Case
    {
        const char* what;
        int scrolledTo;
        std::function<void()> gesture;
        int refreshes;
    };
    // Two notches up at the top make a refresh. In the 120, -120, 120 case the notch down throws
    // away the first one, leaving a single notch, which is not enough. The finger cases stay 10
    // pixels to either side of the pull distance, and the same long drag does nothing when it
    // comes from a mouse.
    const std::vector<Case> cases{
        {"two wheel notches up at the top", 0, [&] { wheel(120), wheel(120); }, 1},
        {"one notch: the end of a scroll", 0, [&] { wheel(120); }, 0},
        {"a notch down in between starts over", 0, [&] { wheel(120), wheel(-120), wheel(120); }, 0},
        {"wheel up away from the top scrolls", 30, [&] { wheel(120), wheel(120); }, 0},
        {"a finger pulled far enough", 0, [&] { drag(PullToRefresh::kPullDistance + 10, touch); }, 1},
        {"a finger pulled too little", 0, [&] { drag(PullToRefresh::kPullDistance - 10, touch); }, 0},
        {"a finger away from the top", 30, [&] { drag(PullToRefresh::kPullDistance + 10, touch); }, 0},
        {"a mouse drag is no pull", 0,
         [&] { drag(PullToRefresh::kPullDistance + 10, Qt::MouseEventNotSynthesized); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.verticalScrollBar()->setValue(c.scrolledTo);
        wheel(-1); // forgets any pull left over
        // The small wheel step above may itself have scrolled the list, so the starting position
        // is set again.
        list.verticalScrollBar()->setValue(c.scrolledTo);
        // Cleared last, so only refreshes from the case's own gesture are counted.
        refreshed.clear();
        c.gesture();
        EXPECT_EQ(refreshed.size(), c.refreshes);
    }
}

// The page and a second field sit side by side in one window, so the same input can be sent inside
// and outside the watched page.
TEST(BackRequestKeys, EscapeAltLeftAndTheBackButtonInsideThePage)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* page = new QWidget;
    auto* field = new QLineEdit(page);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(field);
    auto* outside = new QLineEdit;
    layout->addWidget(page);
    layout->addWidget(outside);
    BackRequest back(page);
    QSignalSpy requested(&back, &BackRequest::requested);
    window.show();
    window.activateWindow();
    // Keyboard focus is only given within the active window, and the focus changes below rely on
    // it.
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();

    field->setFocus();
    // The keys go to the field inside the page, not to the page itself, so requests must also be
    // picked up from its children.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(requested.size(), 2);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(requested.size(), 2) << "Left alone moves the cursor";

    // The back button on a child of the page; elsewhere it is not ours.
    requested.clear();
    // The press alone makes the request; no release is sent.
    sendMouse(field, QEvent::MouseButtonPress, {3, 3}, Qt::BackButton);
    EXPECT_EQ(requested.size(), 1);
    // The count stays at 1 from the press before, so this one added nothing.
    sendMouse(outside, QEvent::MouseButtonPress, {3, 3}, Qt::BackButton);
    EXPECT_EQ(requested.size(), 1);

    // With the focus outside the page (a dialog over it), Escape is not ours.
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_Escape);
    EXPECT_EQ(requested.size(), 1);
}

// The wheel's pull is one continuous gesture at the top: notches far apart
// in time, or the coasting end of a scroll from further down, never add up
// to a refresh.
TEST(PullToRefreshGesture, TheWheelCountsOneGestureAtTheTop)
{
    ManualClock clock;
    QListWidget list;
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(200, 300);
    list.show();
    QCoreApplication::processEvents();
    // The gesture is given the manual clock, so the pauses between notches are set exactly by the
    // cases.
    PullToRefresh pull(&list, &clock);
    QSignalSpy refreshed(&pull, &PullToRefresh::refreshRequested);
    QSignalSpy progress(&pull, &PullToRefresh::progressChanged);
    QWidget* viewport = list.viewport();
    auto wheel = [&](int up) {
        QWheelEvent event(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, up),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    };
    using std::chrono::milliseconds;
    // A pause of exactly this length still belongs to the same gesture; one millisecond more
    // starts a new one.
    const milliseconds gap(PullToRefresh::kWheelGapMs);
    struct Case
    {
        const char* what;
        int scrolledTo;
        std::function<void()> gesture;
        int refreshes;
    };
    // The comma operators run from left to right, so each notch comes before the clock step that
    // follows it.
    const std::vector<Case> cases{
        {"two notches in one gesture", 0, [&] { wheel(120), clock.advance(gap), wheel(120); }, 1},
        {"a notch now and one an hour later", 0,
         [&] { wheel(120), clock.advance(std::chrono::hours(1)), wheel(120); }, 0},
        {"a pause just past the gap", 0,
         [&] { wheel(120), clock.advance(gap + milliseconds(1)), wheel(120); }, 0},
        // The list scrolls by rows here: from row 2 one notch reaches the top.
        {"a scroll from below coasting into the top", 2,
         [&] {
             // The first notch brings the list to the top and the other five arrive there. That
             // would be plenty for a pull, but they belong to a gesture that began further down,
             // so none of them counts.
             for (int i = 0; i < 6; ++i)
                 wheel(120), clock.advance(milliseconds(20));
         },
         0},
        {"the same scroll, a pause, then a pull", 2,
         [&] {
             for (int i = 0; i < 6; ++i)
                 wheel(120), clock.advance(milliseconds(20));
             // Twice the gap ends the scroll, so the two notches after it form a new gesture that
             // begins at the top and does refresh.
             clock.advance(gap * 2);
             wheel(120), wheel(120);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must come before the gesture: the clock is shared by all cases, and notches from the
        // previous one would otherwise lie within the gap.
        clock.advance(std::chrono::hours(1)); // forgets any gesture left over
        list.verticalScrollBar()->setValue(c.scrolledTo);
        refreshed.clear();
        c.gesture();
        EXPECT_EQ(refreshed.size(), c.refreshes);
    }

    // The pull reports how far it has come as it goes.
    clock.advance(std::chrono::hours(1));
    // Starts at the top, because only there does a notch count towards a pull.
    list.verticalScrollBar()->setValue(0);
    progress.clear();
    wheel(120);
    ASSERT_EQ(progress.size(), 1);
    // One notch of the two that a refresh needs is half the way, so 0.5 is reported.
    EXPECT_DOUBLE_EQ(progress.first().first().toDouble(), 0.5);
}
