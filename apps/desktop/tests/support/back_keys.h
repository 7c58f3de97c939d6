#pragma once

// The back gestures of a desktop keyboard and mouse on a compact page.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace quorvanth::testing {

// A click of the mouse's back button on `target`.
inline void clickMouseBack(QWidget* target)
{
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, target->mapToGlobal(at), Qt::BackButton,
                      Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, target->mapToGlobal(at), Qt::BackButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

inline void pressAltLeft(QWidget* target)
{
    QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
}

} // namespace quorvanth::testing
