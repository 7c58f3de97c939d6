#pragma once

class QScrollArea;
class QWidget;

namespace quorvanth {

// A frameless vertical scroll area that shows its parent's background
// through it; `content` is laid out at the area's width.
QScrollArea* qvScrollArea(QWidget* content, QWidget* parent);

} // namespace quorvanth
