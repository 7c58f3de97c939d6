#include "core/theme/qv_colors_extension.h"

#include "core/theme/qv_theme.h"

namespace quorvanth {

QVColorsExtension QVColorsExtension::of(const QWidget*)
{
    // One theme for the whole window, so the view itself does not matter.
    return current();
}

QVColorsExtension QVColorsExtension::current()
{
    return QVColorsExtension(QVTheme::isDark());
}

} // namespace quorvanth
