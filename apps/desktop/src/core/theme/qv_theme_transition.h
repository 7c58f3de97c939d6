#pragma once

class QWidget;

namespace quorvanth {

// The animated change of theme: the old look, grabbed as a picture, fades
// out linearly over the new one.
class QVThemeTransition
{
public:
    static constexpr int defaultDurationMs = 200;

    // Applies the theme of `isDark` and cross-fades `root` from its old look.
    // A root that is not shown, or a duration of 0, switches at once.
    static void switchTo(QWidget* root, bool isDark, int durationMs = defaultDurationMs);
};

} // namespace quorvanth
