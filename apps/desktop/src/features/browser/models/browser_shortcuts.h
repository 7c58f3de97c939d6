#pragma once

#include <QKeySequence>
#include <QString>

namespace quorvanth {

// The modifier of the browser's shortcuts (find, new folder, refresh...):
// Ctrl on Linux.
inline constexpr Qt::KeyboardModifier kBrowserShortcutModifier = Qt::ControlModifier;

// A browser shortcut of `key` with the modifier, and its text for hints
// ("Ctrl+F").
inline QKeySequence browserShortcut(Qt::Key key)
{
    return QKeySequence(QKeyCombination(kBrowserShortcutModifier, key));
}
inline QString browserShortcutHint(Qt::Key key)
{
    return browserShortcut(key).toString(QKeySequence::NativeText);
}

} // namespace quorvanth
