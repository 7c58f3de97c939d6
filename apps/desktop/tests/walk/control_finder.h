#pragma once

#include "walk/walk_setup.h"

namespace quorvanth::testing::walk {

// Finds the controls a user can activate under a widget: buttons, tappable
// rows and cards, anything showing the hand cursor, the entries of a menu,
// the rows of lists and the buttons drawn in transfer rows.
class ControlFinder
{
public:
    explicit ControlFinder(const WalkSetup& setup) : m_setup(setup) {}

    QList<Control> discover(QWidget* root) const;
    // What a widget control is called: its name, text, tip or first text.
    static QString controlId(QWidget* w);

private:
    const WalkSetup& m_setup;
};

} // namespace quorvanth::testing::walk
