#pragma once

#include <QTest>
#include <QWidget>

namespace quorvanth::testing {

// A left click in the middle of the control.
inline void clickCentre(QWidget* control)
{
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
}

} // namespace quorvanth::testing
