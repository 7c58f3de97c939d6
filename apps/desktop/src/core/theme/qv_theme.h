#pragma once

namespace quorvanth {

// The application's two themes, applied to Qt's own controls as one style,
// palette and style sheet per brightness.
class QVTheme
{
public:
    static void apply(bool isDark);
    static bool isDark();
};

} // namespace quorvanth
