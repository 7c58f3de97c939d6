#pragma once

// A finger on a touch screen, through Qt's test touch events: the events a
// phone's compositor delivers, gestures and mouse synthesis included.

#include <QCoreApplication>
#include <QPointingDevice>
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

} // namespace quorvanth::testing
