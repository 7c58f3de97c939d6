#pragma once

#include <QString>

namespace quorvanth {

// The style sheet that dresses Qt's own controls (inputs, menus, tooltips,
// scroll bars, plain buttons, lists, checkboxes, dialogs, snack bars) in the
// kit's palette for one brightness.
QString qvStyleSheet(bool isDark);

} // namespace quorvanth
