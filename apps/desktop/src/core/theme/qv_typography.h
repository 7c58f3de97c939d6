/*
 * Offers the text styles as static functions that hold no state and return a new QVTextStyle by
 * value, so a caller may alter its copy without touching anyone else's.
 */
#pragma once

#include "core/theme/qv_text_style.h"

namespace quorvanth {

// The kit's seventeen text styles. Each takes an optional colour; without one
// the style carries none and inherits it.
class QVTypography
{
public:
    using Color = std::optional<QColor>;

    static QVTextStyle displayLarge(Color color = {});
    static QVTextStyle displayMedium(Color color = {});
    static QVTextStyle displaySmall(Color color = {});
    static QVTextStyle headlineLarge(Color color = {});
    static QVTextStyle headlineMedium(Color color = {});
    static QVTextStyle headlineSmall(Color color = {});
    // The title styles match the body styles of the same step in size and height and differ in
    // weight, 500 against 400.
    static QVTextStyle titleLarge(Color color = {});
    static QVTextStyle titleMedium(Color color = {});
    static QVTextStyle titleSmall(Color color = {});
    static QVTextStyle bodyLarge(Color color = {});
    static QVTextStyle bodyMedium(Color color = {});
    static QVTextStyle bodySmall(Color color = {});
    static QVTextStyle labelLarge(Color color = {});
    static QVTextStyle labelMedium(Color color = {});
    static QVTextStyle labelSmall(Color color = {});
    // The two mono styles are the ones that do not use Inter.
    static QVTextStyle monoMedium(Color color = {});
    static QVTextStyle monoSmall(Color color = {});
};

} // namespace quorvanth
