#pragma once

#include <QColor>

namespace quorvanth {

enum class QVButtonVariant
{
    primary,
    secondary,
    ghost,
    danger
};

enum class QVButtonSize
{
    small,
    medium,
    large
};

struct QVTextStyle;

// What a size class sets on QVButton: padding, text style, icon and spinner.
struct QVButtonMetrics
{
    int paddingH;
    int paddingV;
    int iconSize;
};
QVButtonMetrics qvButtonMetrics(QVButtonSize size);
QVTextStyle qvButtonTextStyle(QVButtonSize size);

// The colours of a QVButton, from the theme's button kind of its variant.
struct QVButtonColors
{
    QColor background; // transparent for outlined and text buttons
    QColor foreground;
    QColor border; // invalid: none
    QColor spinner;
};
QVButtonColors qvButtonColors(QVButtonVariant variant, bool enabled, bool isDark);

} // namespace quorvanth
