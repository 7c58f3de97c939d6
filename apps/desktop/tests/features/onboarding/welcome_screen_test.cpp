/*
 * Checks the welcome screen's size switch, the location its get started action leads to, and its
 * repaint on a theme change. Language, animations and theme are global settings, so the tests set
 * what they need before building a screen.
 */
#include "app/screen_wrappers/welcome_screen_wrapper.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "features/onboarding/views/welcome_screen.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(WelcomeScreenTest, CompactBelow600Pixels)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(false);
    // 599 is the last width with the compact dimensions and 600 the first with the larger ones.
    const std::pair<int, WelcomeDimensions> cases[] = {{599, {24, 80, 32}}, {600, {32, 96, 48}}};
    for (const auto& [width, dims] : cases) {
        WelcomeScreen screen([] {}, [] {});
        screen.resize(width, 800);
        screen.show();
        EXPECT_EQ(screen.dimensions(), dims) << width;
        EXPECT_EQ(screen.logo()->width(), dims.logoSize) << width;
    }
    QVMotion::setAnimationsEnabled(true);
}

TEST(WelcomeScreenTest, GetStartedLeadsBySignInStateAtThePress)
{
    // The function is static and takes the state as an argument, so no screen is needed.
    EXPECT_EQ(WelcomeScreenWrapper::getStartedLocation(true), QStringLiteral("/servers/add"));
    EXPECT_EQ(WelcomeScreenWrapper::getStartedLocation(false), QStringLiteral("/login"));
}

TEST(WelcomeScreenTest, AThemeSwitchRecoloursTheShownScreenAtOnce)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVTheme::apply(false);
    WelcomeScreen screen([] {}, [] {});
    screen.resize(800, 800);
    screen.show();
    EXPECT_EQ(screen.grab().toImage().pixelColor(2, 2).rgb(), QColor(Qt::white).rgb());
    // Nothing is resized, shown again or rebuilt between the two grabs, so the switch itself must
    // reach the existing screen.
    QVTheme::apply(true);
    EXPECT_EQ(screen.grab().toImage().pixelColor(2, 2).rgb(), QColor::fromRgba(0xFF0D1117).rgb());
    QVTheme::apply(false);
}
