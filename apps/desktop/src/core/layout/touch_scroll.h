#pragma once

class QAbstractScrollArea;

namespace quorvanth {

// Lets a finger scroll `area` with kinetic flicks, as a phone's lists do.
// A press reaches the rows at once (no press delay), so a tap stays a tap
// and a held finger stays a long press; a drag past the drag distance
// scrolls instead.
void enableTouchScroll(QAbstractScrollArea* area);

// How far content dragged past its end moves per pixel of finger.
inline constexpr double kTouchOvershootResistance = 0.5;

} // namespace quorvanth
