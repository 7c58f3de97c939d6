#pragma once

class QAbstractScrollArea;

namespace quorvanth {

// Makes `area` a strip that scrolls sideways only: by a finger (kinetic),
// by the wheel's up and down as well as its sideways turn, and with a thin
// bar along its lower edge whenever it holds more than it shows, so that
// the strip shows where it continues.
void makeSidewaysStrip(QAbstractScrollArea* area);

} // namespace quorvanth
