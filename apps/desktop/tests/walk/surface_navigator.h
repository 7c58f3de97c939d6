#pragma once

#include "walk/surface.h"
#include "walk/walk_setup.h"

namespace quorvanth::testing::walk {

class ControlFinder;
class ControlPresser;
class ScreenReader;
class WalkJournal;

// Gets the walker back to a surface after a press took it elsewhere: closes
// what lies above, steps back through the route, or opens the surface again
// from its parent as the user did; and closes what is on top, as a user
// would (Escape, else its close or cancel button).
class SurfaceNavigator
{
public:
    SurfaceNavigator(const WalkSetup& setup, ScreenReader& screen, const ControlFinder& finder,
                     const ControlPresser& presser, WalkJournal& journal);

    bool bringUp(Surface& surface);
    bool isUp(const Surface& surface) const;
    bool closeTop(bool asUser);
    void closeLayersAbove(int count);
    // Leaves the surface and opens it anew (its fields typed again), so
    // what earlier controls left behind goes with it.
    bool freshen(const std::shared_ptr<Surface>& surface);
    // Closes and opens `child` (on top now) three times.
    void cycle(const std::shared_ptr<Surface>& child);
    // Types the set-up texts into the empty fields under `root`.
    void typeFields(QWidget* root);
    QWidget* rootOf(const Surface& surface) const;

private:
    void restoreRoute(Surface& surface);

    const WalkSetup& m_setup;
    ScreenReader& m_screen;
    const ControlFinder& m_finder;
    const ControlPresser& m_presser;
    WalkJournal& m_journal;
};

} // namespace quorvanth::testing::walk
