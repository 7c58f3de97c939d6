#pragma once

#include "walk/walk_setup.h"

namespace quorvanth::testing::walk {

class ScreenReader;

// Activates a control as a user would: with the pointer on its middle (a
// row at its name's end, a transfer row's button where it is drawn), a long
// press held until the list answers, a key with the focus where it is.
class ControlPresser
{
public:
    ControlPresser(const WalkSetup& setup, const ScreenReader& screen) : m_setup(setup), m_screen(screen) {}

    // Scrolls the control into sight, as a user does before pressing it;
    // done before what is shown is read, so the scroll is not taken for
    // the control's effect.
    // A control something else lies over (a message at the window's foot
    // over the last row of a scrolled page) is waited for until it is
    // clear, as a user waits; what still covers it is named.
    QString bringIntoView(const Control& control) const;
    // False when the control is gone.
    bool activate(const Control& control) const;

private:
    const WalkSetup& m_setup;
    const ScreenReader& m_screen;
};

} // namespace quorvanth::testing::walk
