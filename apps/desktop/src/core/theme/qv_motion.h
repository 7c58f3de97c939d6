#pragma once

#include <QEasingCurve>

namespace quorvanth {

// Durations and curves of the kit's animations.
class QVMotion
{
public:
    static constexpr int hoverMs = 150;
    static constexpr int sidebarMs = 200;
    static constexpr int progressMs = 300;

    // The standard cubic curves (ease-in-out 0.42,0,0.58,1; ease-out 0,0,0.58,1).
    static QEasingCurve easeInOut();
    static QEasingCurve easeOut();

    // A duration as the kit should run it: 0 while animations are off, so
    // tests and screenshots see end states at once.
    static int duration(int ms);
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();
};

} // namespace quorvanth
