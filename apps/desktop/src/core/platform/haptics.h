#pragma once

#include <QList>

#include <utility>

namespace quorvanth {

// The strength of one haptic tick.
enum class HapticImpact
{
    light,
    medium,
    heavy
};

// Haptic feedback of the compact layouts. Linux desktops and phones offer no
// common vibration interface, so a tick does nothing there; a recorder
// (tests) hears every tick instead.
class Haptics
{
public:
    static void impact(HapticImpact impact);
    static void lightImpact() { impact(HapticImpact::light); }
    static void mediumImpact() { impact(HapticImpact::medium); }
    static void heavyImpact() { impact(HapticImpact::heavy); }
};

// Records the ticks given while it lives (one recorder at a time).
class HapticRecorder
{
public:
    HapticRecorder();
    ~HapticRecorder();
    HapticRecorder(const HapticRecorder&) = delete;
    HapticRecorder& operator=(const HapticRecorder&) = delete;

    // The ticks so far, oldest first, and forgets them.
    QList<HapticImpact> take();
    const QList<HapticImpact>& ticks() const { return m_ticks; }

private:
    friend class Haptics;
    QList<HapticImpact> m_ticks;
};

} // namespace quorvanth
