#pragma once

#include <QString>
#include <QStringView>

namespace quorvanth {

// Text from a server (a file name, an owner) made safe to show as one plain
// line: C0 controls and DEL become their visible symbols (U+2400..U+2421),
// and C1 controls, line and paragraph separators and the bidirectional
// embedding, override and isolate marks become "<U+XXXX>", so nothing in a
// name can break a line or reorder what is shown around it.
QString visibleText(QStringView text);

} // namespace quorvanth
