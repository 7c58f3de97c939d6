#pragma once

#include <QColor>
#include <QRgb>

namespace quorvanth {

// One colour role: its value in the dark and in the light theme.
struct QVColorPair
{
    QRgb dark;
    QRgb light;

    QColor of(bool isDark) const { return QColor::fromRgba(isDark ? dark : light); }
};

// The fixed palette of the kit. Views pick a role's value by the brightness
// of the current theme (QVColorsExtension), never from Qt's palette.
class QVColors
{
public:
    static constexpr QVColorPair background{0xFF0D1117, 0xFFFFFFFF};
    static constexpr QVColorPair surface{0xFF161B22, 0xFFF6F8FA};
    static constexpr QVColorPair cardSurface{0xFF161B22, 0xFFFFFFFF};
    // Only the dark value is a palette constant; each light use names its own.
    static constexpr QRgb raisedSurfaceDark = 0xFF21262D;
    static constexpr QVColorPair overlay{0xFF30363D, 0xFFEAEEF2};
    static constexpr QVColorPair border{0xFF30363D, 0xFFD0D7DE};
    static constexpr QVColorPair mutedBorder{0xFF21262D, 0xFFD8DEE4};
    static constexpr QVColorPair textPrimary{0xFFF0F6FC, 0xFF24292F};
    static constexpr QVColorPair textSecondary{0xFF8B949E, 0xFF57606A};
    static constexpr QVColorPair textTertiary{0xFF6E7681, 0xFF6E7781};
    static constexpr QVColorPair textDisabled{0xFF484F58, 0xFF8C959F};
    static constexpr QVColorPair onAccent{0xFF0D1117, 0xFFFFFFFF};
    static constexpr QVColorPair accent{0xFF58A6FF, 0xFF0969DA};
    static constexpr QVColorPair accentEmphasis{0xFF388BFD, 0xFF218BFF};
    static constexpr QVColorPair accentHover{0xFF79C0FF, 0xFF0550AE};
    static constexpr QVColorPair success{0xFF3FB950, 0xFF1A7F37};
    static constexpr QVColorPair warning{0xFFD29922, 0xFF9A6700};
    static constexpr QVColorPair error{0xFFF85149, 0xFFCF222E};
    // Text and icons on an error fill (the colour scheme's on-error).
    static constexpr QVColorPair onError{0xFF0D1117, 0xFFFFFFFF};

    // The light snack bar and tooltip are filled with the light text colour.
    static constexpr QRgb lightSnackBarFill = 0xFF24292F;
    // Tooltips (and the snack bar's text): raised on dark, inverted on light.
    static constexpr QVColorPair tooltipFill{0xFF30363D, lightSnackBarFill};
    static constexpr QVColorPair tooltipText{0xFFF0F6FC, 0xFFFFFFFF};

    // Protocol colours, the same in both modes.
    static constexpr QRgb protocolSftp = 0xFF58A6FF;
    static constexpr QRgb protocolFtps = 0xFF3FB950;
    static constexpr QRgb protocolFtp = 0xFFD29922;
    static constexpr QRgb favoriteStar = 0xFFD29922;

    // `color` with its alpha scaled to `opacity` (0..1).
    static QColor withOpacity(QColor color, qreal opacity)
    {
        color.setAlphaF(color.alphaF() * opacity);
        return color;
    }
    // The colour at `t` (0..1) on the way from `a` to `b`, alpha included.
    static QColor lerp(const QColor& a, const QColor& b, qreal t)
    {
        auto mix = [t](qreal x, qreal y) { return x + (y - x) * t; };
        return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                                float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
    }
};

} // namespace quorvanth
