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

using namespace quorvanth;

namespace {

struct GetterCase
{
    const char* name;
    QColor (QVColorsExtension::*getter)() const;
    QRgb dark;
    QRgb light;
};

const GetterCase kGetters[] = {
    {"surfaceOverlayColor", &QVColorsExtension::surfaceOverlayColor, 0xFF30363D, 0xFFEAEEF2},
    {"borderColor", &QVColorsExtension::borderColor, 0xFF30363D, 0xFFD0D7DE},
    {"textPrimaryColor", &QVColorsExtension::textPrimaryColor, 0xFFF0F6FC, 0xFF24292F},
    {"textSecondaryColor", &QVColorsExtension::textSecondaryColor, 0xFF8B949E, 0xFF57606A},
    {"textTertiaryColor", &QVColorsExtension::textTertiaryColor, 0xFF6E7681, 0xFF6E7781},
    {"accentColor", &QVColorsExtension::accentColor, 0xFF58A6FF, 0xFF0969DA},
    {"successColor", &QVColorsExtension::successColor, 0xFF3FB950, 0xFF1A7F37},
    {"warningColor", &QVColorsExtension::warningColor, 0xFFD29922, 0xFF9A6700},
    {"errorColor", &QVColorsExtension::errorColor, 0xFFF85149, 0xFFCF222E},
};

} // namespace

TEST(QVColorsExtensionTest, EveryGetterAnswersItsRoleForTheMode)
{
    for (const GetterCase& c : kGetters) {
        EXPECT_EQ((QVColorsExtension(true).*c.getter)().rgba(), c.dark) << c.name;
        EXPECT_EQ((QVColorsExtension(false).*c.getter)().rgba(), c.light) << c.name;
    }
}

TEST(QVColorsExtensionTest, FollowsTheAppliedThemeNotAStoredSetting)
{
    QVTheme::apply(true);
    EXPECT_TRUE(QVColorsExtension::current().isDarkMode());
    QVTheme::apply(false);
    EXPECT_FALSE(QVColorsExtension::current().isDarkMode());
}

TEST(QVTypographyTest, StylesCarryFamilySizeWeightSpacingAndLineHeight)
{
    struct Case
    {
        QVTextStyle style;
        const char* family;
        int size;
        int weight;
        std::optional<qreal> spacing;
        int lineHeight;
    };
    const Case cases[] = {
        {QVTypography::displayLarge(), "Inter", 32, 700, -0.5, 40},
        {QVTypography::displayMedium(), "Inter", 28, 700, -0.4, 36},
        {QVTypography::headlineMedium(), "Inter", 18, 600, -0.1, 26},
        {QVTypography::headlineSmall(), "Inter", 16, 600, std::nullopt, 24},
        {QVTypography::bodyMedium(), "Inter", 14, 400, std::nullopt, 20},
        {QVTypography::labelSmall(), "Inter", 11, 500, 0.2, 16},
        {QVTypography::monoMedium(), "JetBrainsMono", 13, 400, std::nullopt, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.style.family, QLatin1String(c.family));
        EXPECT_EQ(c.style.size, c.size);
        EXPECT_EQ(c.style.weight, c.weight);
        EXPECT_EQ(c.style.letterSpacing, c.spacing);
        EXPECT_EQ(c.style.lineHeight(), c.lineHeight);
        EXPECT_FALSE(c.style.color.has_value()) << "without a colour the style inherits one";
    }
    EXPECT_EQ(QVTypography::titleMedium(QColor(Qt::red)).color, QColor(Qt::red));
    EXPECT_EQ(QVTypography::monoSmall().font().pixelSize(), 12);
}

TEST(QVFontsTest, TextFamiliesAlwaysResolveToAFont)
{
    const QFontInfo inter(QVFonts::font(QStringLiteral("Inter")));
    const QFontInfo mono(QVFonts::font(QStringLiteral("JetBrainsMono")));
    EXPECT_FALSE(inter.family().isEmpty());
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(QVIconsTest, TheTableIsInEnumerationOrderAndEveryGlyphIsInTheFont)
{
    ASSERT_TRUE(QVFonts::hasIconFont()) << "fonts-materialdesignicons-webfont is installed by install-deps";
    const QRawFont raw = QRawFont::fromFont(QVIcons::font(24));
    QSet<QString> names;
    int index = 0;
    for (const QVIconGlyph& g : QVIcons::table()) {
        EXPECT_EQ(int(g.id), index++) << g.name;
        EXPECT_TRUE(raw.supportsCharacter(uint(g.codepoint))) << g.name;
        EXPECT_FALSE(names.contains(QString::fromLatin1(g.name))) << g.name;
        names.insert(QString::fromLatin1(g.name));
    }
    EXPECT_EQ(QVIcons::fromName(QStringLiteral("lockOutline")), QVIconId::lockOutline);
    EXPECT_EQ(QVIcons::fromName(QStringLiteral("no-such-icon")), std::nullopt);
}

TEST(SystemColorSchemeTest, OnlyAnExplicitDarkPreferenceIsDark)
{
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
    SystemColorScheme scheme([&value] { return std::optional<quint32>(value); });
    EXPECT_FALSE(scheme.prefersDark());
    std::vector<bool> reported;
    QObject::connect(&scheme, &SystemColorScheme::changed, [&](bool dark) { reported.push_back(dark); });
    value = 1;
    scheme.refresh();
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
    QVTheme::apply(false);
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
}

TEST(QVThemeTransitionTest, SwitchesAtOnceAndFadesTheOldLookOutOverTheNewOne)
{
    QVTheme::apply(false);
    QWidget root;
    root.resize(300, 200);
    root.show();
    QVThemeTransition::switchTo(&root, true);
    EXPECT_TRUE(QVTheme::isDark()) << "the new theme is in place from the first frame of the fade";
    EXPECT_EQ(root.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "the old look on top";

    QVThemeTransition::switchTo(&root, false, 0);
    EXPECT_FALSE(QVTheme::isDark());
    QWidget hidden;
    QVThemeTransition::switchTo(&hidden, true);
    EXPECT_TRUE(QVTheme::isDark());
    EXPECT_TRUE(hidden.findChildren<QLabel*>().isEmpty()) << "nothing to fade on a root that is not shown";
    QVTheme::apply(false);
}
