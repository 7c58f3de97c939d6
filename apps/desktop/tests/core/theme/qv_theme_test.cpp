/*
 * Checks colours, text styles, fonts, icons and theme switching mostly through properties that
 * must hold, such as contrast ratios, falling sizes and glyphs that exist. The applied theme is
 * shared by the whole process, so tests that change it set the mode they need first and leave the
 * light theme behind. The system preference is tested apart from that, with a reader function
 * passed in place of the desktop's answer. Fonts and widgets need a running QApplication.
 */
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_theme_transition.h"
#include "core/theme/qv_typography.h"
#include "core/theme/system_color_scheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QRawFont>
#include <QSet>
#include <QStyle>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace quorvanth;

namespace {

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel is turned from its sRGB value into linear light and then
    // weighted. The weights add up to 1, so white gives 1 and black gives 0.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger value on top makes the order of the arguments irrelevant. Black and white
    // give 1.05 / 0.05 = 21, the highest ratio there is, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Each role getter is checked by what its colour is for in the mode asked,
// not against a copy of the palette: text and status colours stay readable
// on the page and on surfaces, lines stay lines.
TEST(QVColorsExtensionTest, RolesAreReadableOnTheBackgroundsOfTheirMode)
{
    struct Role
    {
        const char* name;
        QColor (QVColorsExtension::*getter)() const;
        double minimum; // contrast against the background and the surface
        // 21 sets no real limit, as no pair of colours exceeds it. Only the line and overlay roles
        // are capped.
        double maximum;
    };
    const Role roles[] = {
        {"textPrimaryColor", &QVColorsExtension::textPrimaryColor, 7.0, 21.0},
        {"textSecondaryColor", &QVColorsExtension::textSecondaryColor, 4.5, 21.0},
        {"textTertiaryColor", &QVColorsExtension::textTertiaryColor, 3.0, 21.0},
        {"accentColor", &QVColorsExtension::accentColor, 4.5, 21.0},
        {"successColor", &QVColorsExtension::successColor, 4.5, 21.0},
        {"warningColor", &QVColorsExtension::warningColor, 4.5, 21.0},
        {"errorColor", &QVColorsExtension::errorColor, 4.5, 21.0},
        // Lines and overlays set areas apart without competing with text.
        {"borderColor", &QVColorsExtension::borderColor, 1.05, 2.0},
        {"surfaceOverlayColor", &QVColorsExtension::surfaceOverlayColor, 1.05, 2.0},
    };
    for (const bool dark : {false, true}) {
        const QVColorsExtension colors(dark);
        EXPECT_EQ(colors.isDarkMode(), dark);
        for (const Role& role : roles) {
            SCOPED_TRACE(std::string(role.name) + (dark ? " dark" : " light"));
            // The parentheses are required because a call binds tighter than the member pointer
            // operator.
            const QColor color = (colors.*role.getter)();
            for (const QColor& ground : {colors.pick(QVColors::background), colors.pick(QVColors::surface)}) {
                const double ratio = contrast(color, ground);
                EXPECT_GE(ratio, role.minimum)
                    << color.name().toStdString() << " on " << ground.name().toStdString();
                EXPECT_LE(ratio, role.maximum)
                    << color.name().toStdString() << " on " << ground.name().toStdString();
            }
        }
        // Light text on the dark page, dark text on the light one.
        EXPECT_EQ(colors.textPrimaryColor().lightness() > colors.pick(QVColors::background).lightness(),
                  dark);
    }
}

TEST(QVColorsExtensionTest, FollowsTheAppliedThemeNotAStoredSetting)
{
    // Both modes are applied in turn, so the result does not depend on the theme an earlier test
    // left.
    QVTheme::apply(true);
    EXPECT_TRUE(QVColorsExtension::current().isDarkMode());
    QVTheme::apply(false);
    EXPECT_FALSE(QVColorsExtension::current().isDarkMode());
}

// The font of every style carries the style's own measures, its lines are
// never shorter than its glyphs, and within each family of the scale a
// larger style is never smaller than the next.
TEST(QVTypographyTest, EveryStyleMakesAFontOfItsOwnMeasures)
{
    struct Scale
    {
        const char* name;
        // The order matters: each entry is compared with the one before it, so a new style has to
        // go in by size.
        std::vector<QVTextStyle> largeToSmall;
    };
    const Scale scales[] = {
        {"display",
         {QVTypography::displayLarge(), QVTypography::displayMedium(), QVTypography::displaySmall()}},
        {"headline",
         {QVTypography::headlineLarge(), QVTypography::headlineMedium(), QVTypography::headlineSmall()}},
        {"title", {QVTypography::titleLarge(), QVTypography::titleMedium(), QVTypography::titleSmall()}},
        {"body", {QVTypography::bodyLarge(), QVTypography::bodyMedium(), QVTypography::bodySmall()}},
        {"label", {QVTypography::labelLarge(), QVTypography::labelMedium(), QVTypography::labelSmall()}},
        {"mono", {QVTypography::monoMedium(), QVTypography::monoSmall()}},
    };
    for (const Scale& scale : scales) {
        for (std::size_t i = 0; i < scale.largeToSmall.size(); ++i) {
            SCOPED_TRACE(std::string(scale.name) + " #" + std::to_string(i));
            const QVTextStyle& style = scale.largeToSmall[i];
            const QFont font = style.font();
            EXPECT_EQ(font.pixelSize(), style.size);
            EXPECT_EQ(font.weight(), QFont::Weight(style.weight));
            if (style.letterSpacing) {
                EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
                // For example, 0.1 px is 6.4 steps of 1/64 and is kept as 6 steps, or 0.09375. An
                // exact comparison would fail, while the difference stays below one step.
                EXPECT_NEAR(font.letterSpacing(), *style.letterSpacing, 1.0 / 64) << "Qt keeps 1/64 px";
            } else {
                EXPECT_DOUBLE_EQ(font.letterSpacing(), 0.0) << "the font's own spacing";
            }
            EXPECT_GE(style.lineHeight(), style.size);
            EXPECT_FALSE(style.color.has_value()) << "without a colour the style inherits one";
            if (i > 0) {
                // Equal neighbours are allowed; only a style larger than the one before it fails.
                EXPECT_LE(style.size, scale.largeToSmall[i - 1].size);
            }
        }
    }
    // QFontInfo describes the font that was really matched, so this fails if the request ends up
    // at a proportional font.
    EXPECT_TRUE(QFontInfo(QVTypography::monoMedium().font()).fixedPitch());
    EXPECT_EQ(QVTypography::titleMedium(QColor(Qt::red)).color, QColor(Qt::red));
}

TEST(QVFontsTest, TextFamiliesAlwaysResolveToAFont)
{
    // The resolved family is not compared with "Inter", so a substitute passes as well. The mono
    // font may also be a substitute but must have a fixed pitch.
    const QFontInfo inter(QVFonts::font(QStringLiteral("Inter")));
    const QFontInfo mono(QVFonts::font(QStringLiteral("JetBrainsMono")));
    EXPECT_FALSE(inter.family().isEmpty());
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(QVIconsTest, TheTableIsInEnumerationOrderAndEveryGlyphIsInTheFont)
{
    // Fatal, because without the icon font the glyph checks below would say nothing about the
    // table.
    ASSERT_TRUE(QVFonts::hasIconFont()) << "fonts-materialdesignicons-webfont is installed by install-deps";
    const QRawFont raw = QRawFont::fromFont(QVIcons::font(24));
    QSet<QString> names;
    int index = 0;
    for (const QVIconGlyph& g : QVIcons::table()) {
        // The id of each row must equal its position. A row that is missing or out of place breaks
        // the match from there on.
        EXPECT_EQ(int(g.id), index++) << g.name;
        EXPECT_TRUE(raw.supportsCharacter(uint(g.codepoint))) << g.name;
        // Checked before the insert, or each name would find itself. Names must be unique because
        // fromName looks icons up by them.
        EXPECT_FALSE(names.contains(QString::fromLatin1(g.name))) << g.name;
        names.insert(QString::fromLatin1(g.name));
    }
    EXPECT_EQ(QVIcons::fromName(QStringLiteral("lockOutline")), QVIconId::lockOutline);
    EXPECT_EQ(QVIcons::fromName(QStringLiteral("no-such-icon")), std::nullopt);
}

TEST(SystemColorSchemeTest, OnlyAnExplicitDarkPreferenceIsDark)
{
    // Of these answers only 1 means dark. No answer and the unknown value 7 count as not dark,
    // just like 0 and 2.
    const std::pair<std::optional<quint32>, bool> cases[] = {
        {1u, true}, {2u, false}, {0u, false}, {std::nullopt, false}, {7u, false}};
    for (const auto& [answer, dark] : cases) {
        SystemColorScheme scheme([answer] { return answer; });
        EXPECT_EQ(scheme.prefersDark(), dark) << (answer ? int(*answer) : -1);
    }
}

TEST(SystemColorSchemeTest, RefreshReportsAChangedPreference)
{
    quint32 value = 2;
    // The reader captures the variable by reference, so a later assignment is what the next
    // refresh sees.
    SystemColorScheme scheme([&value] { return std::optional<quint32>(value); });
    EXPECT_FALSE(scheme.prefersDark());
    std::vector<bool> reported;
    QObject::connect(&scheme, &SystemColorScheme::changed, [&](bool dark) { reported.push_back(dark); });
    value = 1;
    scheme.refresh();
    // The second refresh reads 1 again and must stay silent, which is why exactly one report is
    // expected.
    scheme.refresh();
    EXPECT_EQ(reported, std::vector<bool>{true});
}

TEST(QVThemeTest, BothThemesDressQtControlsAndWaitHalfASecondForTooltips)
{
    for (const QVThemeData* theme : {&QVTheme::dark(), &QVTheme::light()}) {
        EXPECT_EQ(theme->toolTipDelayMs, 500);
        EXPECT_EQ(theme->palette.color(QPalette::Window), QVColors::background.of(theme->isDark));
        EXPECT_EQ(theme->palette.color(QPalette::Text), QVColors::textPrimary.of(theme->isDark));
        EXPECT_FALSE(theme->styleSheet.contains(QLatin1String("${"))) << "every placeholder is filled";
    }
    // The delay is read from the application's style, so a theme has to be applied first, unlike
    // the theme data above.
    QVTheme::apply(false);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
}

TEST(QVThemeTransitionTest, SwitchesAtOnceAndFadesTheOldLookOutOverTheNewOne)
{
    QVTheme::apply(false);
    QWidget root;
    root.resize(300, 200);
    // The root needs a size and has to be visible, since the fade shows its old look; the hidden
    // widget below is the opposite case.
    root.show();
    QVThemeTransition::switchTo(&root, true);
    EXPECT_TRUE(QVTheme::isDark()) << "the new theme is in place from the first frame of the fade";
    // No event loop runs between the switch and this check, so the fade has not moved on yet.
    EXPECT_EQ(root.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "the old look on top";

    // Called while the first fade is still pending, and the light theme must be in place at once
    // all the same.
    QVThemeTransition::switchTo(&root, false, 0);
    EXPECT_FALSE(QVTheme::isDark());
    QWidget hidden;
    QVThemeTransition::switchTo(&hidden, true);
    EXPECT_TRUE(QVTheme::isDark());
    EXPECT_TRUE(hidden.findChildren<QLabel*>().isEmpty()) << "nothing to fade on a root that is not shown";
    // Puts the light theme back, as the dark one would otherwise reach the tests that run later.
    QVTheme::apply(false);
}
