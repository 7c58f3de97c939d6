/*
 * Sends Tab, Return and Space to a shown row of five kit controls, three with an action and two
 * without, and checks the focus order, the painted ring and the number of presses. Each pass of
 * the loop tabs on from the control the pass before left focused, so the passes depend on their
 * order. Animations are switched off for the whole test and on again at its end.
 */
#include "core/theme/qv_colors.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon_button.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;

// The kit's tappable controls are reached with Tab, show the accent focus
// ring then, and are pressed with Enter and Space; a control without an
// action is skipped.
TEST(QVKeyboardTest, TabReachesTheControlsWithAnActionWhichEnterAndSpacePress)
{
    QVMotion::setAnimationsEnabled(false);
    QVTheme::apply(false);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    int pressed[3] = {};
    auto* button = new QVButton(QStringLiteral("Save"), QVButtonVariant::secondary, QVButtonSize::medium,
                                [&] { ++pressed[0]; });
    auto* disabled = new QVButton(QStringLiteral("Nothing"), QVButtonVariant::secondary);
    auto* icon = new QVIconButton(QVIconId::addRounded, [&] { ++pressed[1]; });
    auto* card =
        new QVCard(new QWidget, QVCardVariant::outlined, QMargins(16, 16, 16, 16), [&] { ++pressed[2]; });
    auto* plainCard = new QVCard(new QWidget, QVCardVariant::outlined);
    for (QWidget* w : std::initializer_list<QWidget*>{button, disabled, icon, card, plainCard})
        row->addWidget(w);
    window.resize(600, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Focus starts on the window itself, so that the first Tab lands on the first button and not
    // on the control after it.
    window.setFocus(Qt::OtherFocusReason);

    const QWidget* controls[] = {button, icon, card};
    const QColor accent = QColor::fromRgba(QVColors::accent.light);
    for (int i = 0; i < 3; ++i) {
        QWidget* control = const_cast<QWidget*>(controls[i]);
        SCOPED_TRACE(control->metaObject()->className());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), control);
        // One pixel in from the left edge at half height lies on the ring; accent.light is the
        // match because the light theme was applied.
        EXPECT_EQ(control->grab().toImage().pixelColor(1, control->height() / 2).rgb(), accent.rgb());
        QTest::keyClick(control, Qt::Key_Return);
        QTest::keyClick(control, Qt::Key_Space);
        // One press from Return and one from Space make two.
        EXPECT_EQ(pressed[i], 2);
    }
    QVMotion::setAnimationsEnabled(true);
}
