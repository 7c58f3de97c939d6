// The compact browser under a finger: taps and holds on the rows, and the
// pull that re-lists the folder.

#include "features/browser/compact_screen_fixture.h"

#include "shared/widgets/qv_text.h"
#include "support/touch.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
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

// A finger drag scrolls the rows and the path strip either way, and opens
// nothing on the way: neither the row it started on nor the folder of the
// path segment under the finger.
TEST_F(CompactScreenTest, AFingerDragScrollsTheRowsAndThePathAndOpensNothing)
{
    setState([](auto& s) {
        s.currentPath = "/home/u/projects/2026/quarterly-reports/drafts/final/archive";
        s.files.clear();
        for (int i = 0; i < 40; ++i)
            s.files << file(qPrintable(QStringLiteral("entry-%1").arg(i, 2, 10, QChar('0'))), T::folder);
    });
    auto* crumbs = compact()->breadcrumb()->findChild<QScrollArea*>();
    ASSERT_TRUE(crumbs);
    ASSERT_GT(crumbs->horizontalScrollBar()->maximum(), 0) << "the path is longer than its strip";
    ASSERT_EQ(crumbs->horizontalScrollBar()->value(), crumbs->horizontalScrollBar()->maximum())
        << "the strip starts at the open folder";
    ASSERT_GT(list()->verticalScrollBar()->maximum(), 0);
    const QWidget* rows = list()->viewport();
    const QWidget* strip = crumbs->viewport();
    const int x = rows->width() / 2, y = strip->height() / 2;
    const struct
    {
        const char* what;
        QAbstractScrollArea* area;
        QPoint from, to;
    } drags[] = {
        {"the rows, up", list(), {x, rows->height() - 100}, {x, 100}},
        {"the rows, back down", list(), {x, 100}, {x, rows->height() - 100}},
        {"the path, towards its start", crumbs, {40, y}, {strip->width() - 40, y}},
        {"the path, back to its end", crumbs, {strip->width() - 40, y}, {40, y}},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.what);
        calls.clear();
        const QPoint moved = fingerScroll(drag.area, drag.from, drag.to);
        settle();
        EXPECT_GT(QPoint::dotProduct(moved, drag.from - drag.to), 0)
            << "the content follows the finger; moved by " << moved.x() << "," << moved.y();
        EXPECT_TRUE(calls.isEmpty()) << "a drag opens nothing: " << calls.join(", ").toStdString();
        EXPECT_FALSE(compact()->isMultiSelect()) << "a drag is no long press";
    }
}

// A drag that starts on a folder of the path scrolls the strip: the folder
// is not opened when the finger lifts over it, and does not keep the look
// of a segment under the pointer.
TEST_F(CompactScreenTest, ADragFromAPathSegmentScrollsAndLeavesTheSegmentAsItWas)
{
    setState([](auto& s) { s.currentPath = "/home/u/projects/2026/quarterly-reports/drafts/final/archive"; });
    auto* crumbs = compact()->breadcrumb()->findChild<QScrollArea*>();
    ASSERT_TRUE(crumbs);
    QWidget* strip = crumbs->viewport();
    // The folders in view, not the open one (it is no link).
    QList<QVText*> inView;
    for (QVText* segment : crumbs->widget()->findChildren<QVText*>()) {
        const QRect at(segment->mapTo(strip, QPoint(0, 0)), segment->size());
        if (strip->rect().contains(at) && segment->text() != QStringLiteral("archive"))
            inView << segment;
    }
    ASSERT_GE(inView.size(), 2);
    QVText* touched = inView.first();
    const QColor idle = inView.last()->color();
    ASSERT_EQ(touched->color(), idle);
    calls.clear();
    const QPoint from = touched->mapTo(strip, touched->rect().center());
    const QPoint moved = fingerScroll(crumbs, from, from + QPoint(120, 0));
    settle();
    EXPECT_LT(moved.x(), 0) << "the strip scrolls towards its start";
    EXPECT_TRUE(calls.isEmpty()) << "the drag opens nothing: " << calls.join(", ").toStdString();
    EXPECT_EQ(touched->color(), idle) << "the segment looks as before the drag";

    // A tap on the same segment still opens its folder.
    touchTap(strip, touched->mapTo(strip, touched->rect().center()));
    settle();
    EXPECT_EQ(calls.size(), 1);
    EXPECT_TRUE(!calls.isEmpty() && calls.first().startsWith(QStringLiteral("navigate /")))
        << calls.join(", ").toStdString();
}
