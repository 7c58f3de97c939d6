#pragma once

// A finger on a touch screen, through Qt's test touch events: the events a
// phone's compositor delivers, gestures and mouse synthesis included.

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QPointer>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QWidget>

namespace quorvanth::testing {

inline QPointingDevice* touchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// One finger from `from` to `to` (in `target`'s coordinates) in even steps,
// then lifted; `target` must be on a shown window.
inline void touchDrag(QWidget* target, QPoint from, QPoint to, int steps = 10)
{
    QTest::touchEvent(target, touchScreen()).press(0, from, target);
    for (int i = 1; i <= steps; ++i)
        QTest::touchEvent(target, touchScreen()).move(0, from + (to - from) * i / steps, target);
    QTest::touchEvent(target, touchScreen()).release(0, to, target);
    QCoreApplication::processEvents();
}

inline void touchTap(QWidget* target, QPoint at)
{
    QTest::touchEvent(target, touchScreen()).press(0, at, target);
    QTest::touchEvent(target, touchScreen()).release(0, at, target);
    QCoreApplication::processEvents();
}

// Where `area`'s content is scrolled to.
inline QPoint scrollOffset(const QAbstractScrollArea* area)
{
    return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

// One finger drags `area`'s content from `from` to `to` (in its viewport's
// coordinates) and lifts; returns how far the content scrolled.
// The scroller moves the content on its frame timer, not per touch move,
// and drops on release what it has not applied yet: so the finger stays
// down until the content has followed it half way or reached its end (the
// limit is only a failure's), and a flick's coasting is stopped before the
// position is read.
inline QPoint fingerScroll(QAbstractScrollArea* area, QPoint from, QPoint to, int steps = 10)
{
    QWidget* viewport = area->viewport();
    const QPointer<QAbstractScrollArea> alive(area);
    const QPoint start = scrollOffset(area);
    // The content moves against the finger.
    const QPoint wanted = (from - to) / 2;
    const auto followed = [&](int moved, int want, const QScrollBar* bar) {
        if (want > 0)
            return moved >= want || bar->value() == bar->maximum();
        if (want < 0)
            return moved <= want || bar->value() == bar->minimum();
        return true;
    };
    QTest::touchEvent(viewport, touchScreen()).press(0, from, viewport);
    for (int i = 1; i <= steps; ++i)
        QTest::touchEvent(viewport, touchScreen()).move(0, from + (to - from) * i / steps, viewport);
    (void)QTest::qWaitFor(
        [&] {
            if (!alive)
                return true;
            const QPoint moved = scrollOffset(area) - start;
            return moved != QPoint() && followed(moved.x(), wanted.x(), area->horizontalScrollBar()) &&
                   followed(moved.y(), wanted.y(), area->verticalScrollBar());
        },
        5000);
    if (!alive)
        return {};
    QTest::touchEvent(viewport, touchScreen()).release(0, to, viewport);
    if (!alive)
        return {};
    if (QScroller::hasScroller(viewport))
        QScroller::scroller(viewport)->stop();
    QCoreApplication::processEvents();
    return alive ? scrollOffset(area) - start : QPoint();
}

// Which way a finger moves; the content moves the other way.
enum class Finger
{
    up,
    down,
    left,
    right
};

// The way the content moves under `finger`.
inline QPoint against(Finger finger)
{
    switch (finger) {
    case Finger::up:
        return {0, 1};
    case Finger::down:
        return {0, -1};
    case Finger::left:
        return {1, 0};
    case Finger::right:
        break;
    }
    return {-1, 0};
}

// A drag right across `area`'s viewport, 20 pixels in from its edges. (The
// offscreen screen is 800 pixels tall: a touch below it finds no window.)
inline QPoint fingerScroll(QAbstractScrollArea* area, Finger finger)
{
    const QWidget* viewport = area->viewport();
    const int w = viewport->width(), h = viewport->height();
    const QPoint top(w / 2, 20), bottom(w / 2, h - 20), left(20, h / 2), right(w - 20, h / 2);
    switch (finger) {
    case Finger::up:
        return fingerScroll(area, bottom, top);
    case Finger::down:
        return fingerScroll(area, top, bottom);
    case Finger::left:
        return fingerScroll(area, right, left);
    case Finger::right:
        break;
    }
    return fingerScroll(area, left, right);
}

} // namespace quorvanth::testing
