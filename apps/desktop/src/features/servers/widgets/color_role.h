#pragma once

#include "core/theme/qv_colors_extension.h"
#include "shared/widgets/qv_text.h"

namespace quorvanth {

// A text colour that follows the theme: one of its colours, picked anew on each change.
inline QVText::ColorRole colorRole(QColor (QVColorsExtension::*pick)() const)
{
    return [pick](const QVColorsExtension& c) { return (c.*pick)(); };
}

} // namespace quorvanth
