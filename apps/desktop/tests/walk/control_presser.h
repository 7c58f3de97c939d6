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

    // False when the control is gone.
    bool activate(const Control& control) const;

private:
    const WalkSetup& m_setup;
    const ScreenReader& m_screen;
};

} // namespace quorvanth::testing::walk
