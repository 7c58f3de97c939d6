/*
 * Builds text styles from fixed rows of family, pixel size, weight, optional letter spacing and
 * height, and turns a style into a QFont. The style functions share one helper, so a row here is
 * the single place to change a style's look. The font made from a style carries neither its height
 * nor its colour, so code that draws with it must take both from the style itself.
 */
#include "core/theme/qv_typography.h"

#include "core/theme/qv_fonts.h"

namespace quorvanth {

namespace {

const QString kInter = QStringLiteral("Inter");
const QString kMono = QStringLiteral("JetBrainsMono");

QVTextStyle style(const QString& family, int size, int weight, std::optional<qreal> spacing, qreal height,
                  std::optional<QColor> color)
{
    // Filled by position: swapping size and weight would still compile, since both arrive as int.
    return QVTextStyle{family, size, weight, spacing, height, std::move(color)};
}

} // namespace

QFont QVTextStyle::font() const
{
    QFont f = QVFonts::font(family);
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    // An empty spacing leaves the font as QVFonts gave it. A value counts in pixels, so -0.5 sets
    // letters half a pixel closer.
    if (letterSpacing)
        f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    return f;
}

// clang-format off
QVTextStyle QVTypography::displayLarge(Color c)   { return style(kInter, 32, 700, -0.5, 1.25, c); }
QVTextStyle QVTypography::displayMedium(Color c)  { return style(kInter, 28, 700, -0.4, 1.28, c); }
QVTextStyle QVTypography::displaySmall(Color c)   { return style(kInter, 24, 600, -0.3, 1.33, c); }
QVTextStyle QVTypography::headlineLarge(Color c)  { return style(kInter, 20, 600, -0.2, 1.4, c); }
QVTextStyle QVTypography::headlineMedium(Color c) { return style(kInter, 18, 600, -0.1, 1.44, c); }
// The {} is an empty optional, not 0, so font() skips the spacing call for this row.
QVTextStyle QVTypography::headlineSmall(Color c)  { return style(kInter, 16, 600, {}, 1.5, c); }
QVTextStyle QVTypography::titleLarge(Color c)     { return style(kInter, 16, 500, {}, 1.5, c); }
QVTextStyle QVTypography::titleMedium(Color c)    { return style(kInter, 14, 500, {}, 1.43, c); }
QVTextStyle QVTypography::titleSmall(Color c)     { return style(kInter, 13, 500, {}, 1.38, c); }
QVTextStyle QVTypography::bodyLarge(Color c)      { return style(kInter, 16, 400, {}, 1.5, c); }
QVTextStyle QVTypography::bodyMedium(Color c)     { return style(kInter, 14, 400, {}, 1.43, c); }
QVTextStyle QVTypography::bodySmall(Color c)      { return style(kInter, 13, 400, {}, 1.38, c); }
QVTextStyle QVTypography::labelLarge(Color c)     { return style(kInter, 14, 500, 0.1, 1.43, c); }
QVTextStyle QVTypography::labelMedium(Color c)    { return style(kInter, 12, 500, 0.1, 1.33, c); }
QVTextStyle QVTypography::labelSmall(Color c)     { return style(kInter, 11, 500, 0.2, 1.45, c); }
QVTextStyle QVTypography::monoMedium(Color c)     { return style(kMono, 13, 400, {}, 1.54, c); }
QVTextStyle QVTypography::monoSmall(Color c)      { return style(kMono, 12, 400, {}, 1.5, c); }
// clang-format on

} // namespace quorvanth
