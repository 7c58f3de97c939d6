/*
 * Calls the kit's style functions directly and compares the colours, sizes and icons they return
 * with fixed values, without showing a window. The card, protocol and progress rules are tables of
 * inputs beside their expected results, each walked by one loop that names the failing case. The
 * button rules are single spot checks. Where rgba() is compared the alpha byte counts too, which
 * matters for the translucent selection colours.
 */
#include "core/theme/qv_text_style.h"
#include "shared/widgets/qv_button_style.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_progress_bar.h"
#include "shared/widgets/qv_protocol_icon.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quorvanth;

TEST(QVCardDecorationTest, SelectionWinsOverHoverWhichNeedsATapAction)
{
    struct Case
    {
        QVCardVariant variant;
        // onTap says whether the card has a tap action, not that a tap is taking place.
        bool selected, hovered, onTap, dark;
        QRgb background;
        int borderWidth;
        bool shadow;
    };
    // Alpha 0x1A is 26 of 255, about a tenth. fromRgba() keeps that alpha, whereas building a
    // QColor straight from the number would make it opaque.
    const QRgb accentTenthDark = QColor::fromRgba(0x1A58A6FF).rgba();
    const QRgb accentTenthLight = QColor::fromRgba(0x1A0969DA).rgba();
    // The first six rows are the resting looks, dark before light for each variant. An elevated
    // card swaps its means with the theme: a border of 1 and no shadow in dark, a shadow and no
    // border in light.
    const Case cases[] = {
        {QVCardVariant::outlined, false, false, false, true, 0xFF161B22, 1, false},
        {QVCardVariant::outlined, false, false, false, false, 0xFFFFFFFF, 1, false},
        {QVCardVariant::elevated, false, false, false, true, 0xFF21262D, 1, false},
        {QVCardVariant::elevated, false, false, false, false, 0xFFFFFFFF, 0, true},
        {QVCardVariant::interactive, false, false, false, true, 0xFF21262D, 0, false},
        {QVCardVariant::interactive, false, false, false, false, 0xFFF6F8FA, 0, false},
        // Hover shows only with a tap action; it keeps the variant's border.
        {QVCardVariant::outlined, false, true, true, false, 0xFFEAEEF2, 1, false},
        {QVCardVariant::outlined, false, true, true, true, 0xFF21262D, 1, false},
        {QVCardVariant::interactive, false, true, false, false, 0xFFF6F8FA, 0, false},
        // Selected and hovered: the selected look, with the variant's shadow.
        {QVCardVariant::elevated, true, true, true, false, accentTenthLight, 2, true},
        {QVCardVariant::outlined, true, false, false, true, accentTenthDark, 2, false},
    };
    for (const Case& c : cases) {
        const QVCardDecoration d = qvCardDecoration(c.variant, c.selected, c.hovered, c.onTap, c.dark);
        // The label runs the inputs together without separators: the variant's number, then true
        // or false for selected, hovered, onTap and dark.
        const auto where = ::testing::Message()
                           << int(c.variant) << c.selected << c.hovered << c.onTap << c.dark;
        EXPECT_EQ(d.background.rgba(), c.background) << where;
        EXPECT_EQ(d.borderWidth, c.borderWidth) << where;
        EXPECT_EQ(d.shadow.has_value(), c.shadow) << where;
        // The border colour is pinned only for selected cards; for the others the table fixes no
        // more than the width.
        if (c.selected) {
            EXPECT_EQ(d.borderColor.rgb(), QColor::fromRgba(c.dark ? 0xFF58A6FF : 0xFF0969DA).rgb()) << where;
        }
    }
    // The table only tells whether there is a shadow; its values are checked here, black at alpha
    // 20 of 255, moved down by 2.
    const QVCardDecoration light = qvCardDecoration(QVCardVariant::elevated, false, false, false, false);
    EXPECT_EQ(light.shadow->color, QColor(0, 0, 0, 20));
    EXPECT_EQ(light.shadow->offset, QPointF(0, 2));
    EXPECT_EQ(light.shadow->blur, 8);
}

TEST(QVProtocolIconTest, ChoosesByNameWithoutRegardToCase)
{
    // An empty or unknown name falls back to the same cloud icon as FTP, so only the colour tells
    // those cases apart.
    const std::tuple<const char*, QVIconId, QRgb> cases[] = {
        {"sftp", QVIconId::lockOutline, 0xFF58A6FF},     {"SFTP", QVIconId::lockOutline, 0xFF58A6FF},
        {"Sftp", QVIconId::lockOutline, 0xFF58A6FF},     {"ftps", QVIconId::shieldOutlined, 0xFF3FB950},
        {"FTP", QVIconId::cloudOutlined, 0xFFD29922},    {"", QVIconId::cloudOutlined, 0xFF8B949E},
        {"webdav", QVIconId::cloudOutlined, 0xFF8B949E},
    };
    for (const auto& [name, icon, color] : cases) {
        const QVProtocolLook look = qvProtocolLook(QString::fromLatin1(name));
        EXPECT_EQ(look.icon, icon) << name;
        EXPECT_EQ(look.color, color) << name;
    }
}

TEST(QVProgressBarTest, FillIsClampedAndNotANumberIsEmpty)
{
    // Values outside 0 to 1 go to the nearer end: 1.7 gives 1.0 and -0.2 gives 0.0, and the
    // infinities follow the same rule. NaN needs a rule of its own, because each ordered
    // comparison with it is false and a plain clamp may let it through.
    const std::pair<double, double> cases[] = {{0.0, 0.0},
                                               {0.42, 0.42},
                                               {1.0, 1.0},
                                               {1.7, 1.0},
                                               {-0.2, 0.0},
                                               {std::numeric_limits<double>::quiet_NaN(), 0.0},
                                               {std::numeric_limits<double>::infinity(), 1.0},
                                               {-std::numeric_limits<double>::infinity(), 0.0}};
    for (const auto& [value, fill] : cases)
        EXPECT_EQ(qvProgressFill(value), fill) << value;
}

TEST(QVButtonStyleTest, SizesAndDisabledColours)
{
    EXPECT_EQ(qvButtonMetrics(QVButtonSize::small).paddingH, 12);
    EXPECT_EQ(qvButtonMetrics(QVButtonSize::large).paddingV, 14);
    EXPECT_EQ(qvButtonMetrics(QVButtonSize::medium).iconSize, 20);
    EXPECT_EQ(qvButtonTextStyle(QVButtonSize::large).size, 14);
    EXPECT_EQ(qvButtonTextStyle(QVButtonSize::small).size, 12);
    // A danger button without action shows the overlay colour, not the error colour.
    EXPECT_EQ(qvButtonColors(QVButtonVariant::danger, false, true).background.rgba(), 0xFF30363D);
    // With an action the same variant gets its red fill and a white label.
    EXPECT_EQ(qvButtonColors(QVButtonVariant::danger, true, false).background.rgba(), 0xFFCF222E);
    EXPECT_EQ(qvButtonColors(QVButtonVariant::danger, true, false).foreground.rgba(), 0xFFFFFFFF);
    // A disabled icon button is in the disabled text colour whatever its variant.
    for (QVButtonVariant v : {QVButtonVariant::primary, QVButtonVariant::secondary, QVButtonVariant::ghost,
                              QVButtonVariant::danger})
        EXPECT_EQ(QVIconButton::iconColor(v, false, true).rgba(), 0xFF484F58);
}
