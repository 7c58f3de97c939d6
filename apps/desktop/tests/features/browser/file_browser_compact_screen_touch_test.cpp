// The compact browser under a finger: taps and holds on the rows, and the
// pull that re-lists the folder.

#include "features/browser/compact_screen_fixture.h"

#include "support/touch.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

TEST_F(CompactScreenTest, PullAtTheTopRefreshesUntilTheWorkEnds)
{
    calls.clear();
    QWheelEvent wheel(QPointF(10, 10), list()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list()->viewport(), &wheel);
    EXPECT_TRUE(calls.isEmpty()) << "one notch is a scroll reaching the top";
    QApplication::sendEvent(list()->viewport(), &wheel);
    EXPECT_EQ(calls, QStringList{"refresh"});
    EXPECT_FALSE(compact()->isRefreshing()) << "work that ended at once leaves no spinner";

    // A refresh that starts loading keeps the spinner until loading ends.
    calls.clear();
    FileBrowserScreen::Callbacks callbacks = screen->params();
    callbacks.onRefresh = [this] { setState([](auto& s) { s.isLoading = true; }); };
    screen->setCallbacks(callbacks);
    compact()->pullToRefresh();
    EXPECT_TRUE(compact()->isRefreshing());
    setState([](auto& s) { s.isLoading = false; });
    EXPECT_FALSE(compact()->isRefreshing());
}

// On a touch screen a tap on a row still opens it and a held finger still
// selects it.
TEST_F(CompactScreenTest, AFingerTapsAndHoldsTheRows)
{
    setState([](auto& s) {
        s.currentPath = "/home/u/projects/2026/quarterly-reports/drafts/final/archive";
        s.files.clear();
        for (int i = 0; i < 40; ++i)
            s.files << file(qPrintable(QStringLiteral("entry-%1").arg(i, 2, 10, QChar('0'))), T::folder);
    });
    QWidget* viewport = list()->viewport();
    calls.clear();
    touchTap(viewport, rowCentre("entry-01"));
    settle();
    EXPECT_EQ(calls,
              QStringList{"navigate /home/u/projects/2026/quarterly-reports/drafts/final/archive/entry-01"});

    QTest::touchEvent(viewport, touchScreen()).press(0, rowCentre("entry-02"), viewport);
    QCoreApplication::processEvents();
    clock.advance(std::chrono::milliseconds(LongPress::holdMs()));
    QTest::touchEvent(viewport, touchScreen()).release(0, rowCentre("entry-02"), viewport);
    settle();
    EXPECT_TRUE(compact()->isMultiSelect()) << "a held finger selects";
    EXPECT_EQ(compact()->selectedNames(), QStringList{"entry-02"});
    compact()->exitMultiSelect();
}

// A finger pulling down at the top shows how far the pull has come; let go
// short of the distance, nothing is re-listed and the indicator goes.
TEST_F(CompactScreenTest, PullShowsItsProgressWhilePulling)
{
    auto* indicator = compact()->findChild<CircularProgress*>(QStringLiteral("compactPullIndicator"));
    auto* spinner = compact()->findChild<CircularProgress*>(QStringLiteral("compactRefreshSpinner"));
    ASSERT_TRUE(indicator && spinner);
    QWidget* viewport = list()->viewport();
    calls.clear();
    const QPoint from(150, 20);
    const int half = PullToRefresh::kPullDistance / 2;
    QTest::touchEvent(viewport, touchScreen()).press(0, from, viewport);
    for (int dy = 8; dy <= half; dy += 8)
        QTest::touchEvent(viewport, touchScreen()).move(0, from + QPoint(0, dy), viewport);
    QCoreApplication::processEvents();
    EXPECT_TRUE(indicator->isVisible()) << "the pull shows while the finger moves";
    ASSERT_TRUE(indicator->progress());
    EXPECT_NEAR(*indicator->progress(), 0.5, 0.05);
    QTest::touchEvent(viewport, touchScreen()).release(0, from + QPoint(0, half), viewport);
    settle();
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();

    // Pulled all the way: a refresh, and the indicator spins while it runs.
    FileBrowserScreen::Callbacks callbacks = screen->params();
    callbacks.onRefresh = [this] {
        calls << "refresh";
        setState([](auto& s) { s.isLoading = true; });
    };
    screen->setCallbacks(callbacks);
    touchDrag(viewport, from, from + QPoint(0, PullToRefresh::kPullDistance + 20));
    settle();
    EXPECT_EQ(calls, QStringList{"refresh"});
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(spinner->isVisible()) << "a running refresh spins";
    setState([](auto& s) { s.isLoading = false; });
    EXPECT_FALSE(spinner->isVisible());
}
