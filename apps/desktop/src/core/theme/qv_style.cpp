/*
 * Answers a few style hints and pixel metrics with fixed values and hands the rest to the base
 * style through QProxyStyle, so the default branches must stay.
 */
#include "core/theme/qv_style.h"

namespace quorvanth {

// QProxyStyle takes ownership of base.
QVStyle::QVStyle(QStyle* base) : QProxyStyle(base) {}

int QVStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ToolTip_WakeUpDelay:
        return 500;
    case SH_LineEdit_PasswordCharacter:
        // The same bullet as the 8226 in the style sheet's input rule.
        return 0x2022; // •
    case SH_Menu_SubMenuPopupDelay:
        return 150;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

int QVStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_SmallIconSize:
        return 18; // menu icons
    case PM_ToolBarIconSize:
    case PM_ButtonIconSize:
        return 20; // the theme's default icon size
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace quorvanth
