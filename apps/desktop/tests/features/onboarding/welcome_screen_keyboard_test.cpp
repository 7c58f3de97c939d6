/*
 * Drives the shown welcome screen with key presses and mouse clicks, and checks focus, callbacks
 * and drawn pixels. The fixture builds a fresh screen for each test, counts its two callbacks in
 * members, and waits until the window is active before a test body starts. Keys follow the
 * application's focus, so what one press does depends on where the last one left it. Language,
 * theme and animations are global and are set before the screen is built.
 */
#include "core/theme/qv_colors.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "features/onboarding/views/welcome_screen.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_primary_action_button.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

class WelcomeKeyboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        QVTheme::apply(false);
        screen = std::make_unique<WelcomeScreen>([this] { ++getStarted; }, [this] { ++signIn; });
        screen->resize(900, 800);
        screen->show();
        QApplication::setActiveWindow(screen.get());
        // Focus checks need an active window. A fatal failure here skips the test body, while
        // TearDown still runs and turns animations back on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    }
    void TearDown() override { QVMotion::setAnimationsEnabled(true); }

    // The key goes where a real key press goes: the focus widget, else the window.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : screen.get();
        QTest::keyClick(target, key, modifiers);
    }

    // The screen as drawn, at a point of `control`.
    QColor pixelOf(QWidget* control, QPoint at)
    {
        // mapTo gives logical coordinates, which serve here as image pixels, so the two must
        // match: a device pixel ratio of 1.
        return screen->grab().toImage().pixelColor(control->mapTo(screen.get(), at));
    }

    // Both counters are declared before the screen, so they outlive it: its callbacks write to
    // them through this.
    int getStarted = 0;
    int signIn = 0;
    std::unique_ptr<WelcomeScreen> screen;
};

} // namespace

TEST_F(WelcomeKeyboard, TabAndShiftTabMoveBetweenTheTwoButtons)
{
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->getStartedButton());
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), screen->signInButton());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), screen->getStartedButton());
}

TEST_F(WelcomeKeyboard, EnterAndSpacePressTheFocusedButton)
{
    const std::pair<QWidget*, Qt::Key> cases[] = {{screen->getStartedButton(), Qt::Key_Return},
                                                  {screen->getStartedButton(), Qt::Key_Space},
                                                  {screen->signInButton(), Qt::Key_Enter},
                                                  {screen->signInButton(), Qt::Key_Space}};
    // Running totals, since the counters are not reset between cases: after all four each stands
    // at 2. Comparing both every time also shows that a key does not press the other button.
    int expectedGetStarted = 0;
    int expectedSignIn = 0;
    for (const auto& [button, key] : cases) {
        SCOPED_TRACE(::testing::Message() << button->metaObject()->className() << " key " << key);
        button->setFocus(Qt::TabFocusReason);
        press(key);
        (button == screen->getStartedButton() ? expectedGetStarted : expectedSignIn)++;
        EXPECT_EQ(getStarted, expectedGetStarted);
        EXPECT_EQ(signIn, expectedSignIn);
    }
}

TEST_F(WelcomeKeyboard, KeyboardFocusShowsTheAccentRingUntilTheNextClick)
{
    const QColor accent = QColor::fromRgba(QVColors::accent.light);
    QWidget* secondary = screen->signInButton();
    QWidget* primary = screen->getStartedButton();
    const QPoint secondaryEdge(1, secondary->height() / 2);
    // Inside the ring the primary button's fill stands back by a gap.
    const QPoint primaryGap(3, primary->height() / 2);

    // The two probes read in opposite ways. At rest the secondary edge lacks the accent while the
    // primary's fill covers its probe point; with the ring shown the secondary edge turns accent
    // and the primary's gap stops being accent.
    EXPECT_NE(pixelOf(secondary, secondaryEdge).rgb(), accent.rgb());
    EXPECT_EQ(pixelOf(primary, primaryGap).rgb(), accent.rgb());

    press(Qt::Key_Tab);
    EXPECT_NE(pixelOf(primary, primaryGap).rgb(), accent.rgb());
    press(Qt::Key_Tab);
    EXPECT_EQ(pixelOf(secondary, secondaryEdge).rgb(), accent.rgb());
    EXPECT_EQ(pixelOf(primary, primaryGap).rgb(), accent.rgb());

    // A click ends the keyboard look, also for focus that moves by itself
    // afterwards (a page shown in place of another).
    QTest::mouseClick(secondary, Qt::LeftButton);
    EXPECT_EQ(signIn, 1);
    EXPECT_NE(pixelOf(secondary, secondaryEdge).rgb(), accent.rgb());
    primary->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(pixelOf(primary, primaryGap).rgb(), accent.rgb());
}
