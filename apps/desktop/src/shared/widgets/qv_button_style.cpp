/*
 * Maps a button's size and variant to its measures, text style and colours through plain lookups
 * that keep no state, so the button can ask again at each paint.
 */
#include "shared/widgets/qv_button_style.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_typography.h"

namespace quorvanth {

QVButtonMetrics qvButtonMetrics(QVButtonSize size)
{
    switch (size) {
    case QVButtonSize::small:
        return {12, 6, 16};
    case QVButtonSize::medium:
        return {16, 10, 20};
    case QVButtonSize::large:
        return {24, 14, 24};
    }
    // Reached only by a value outside the enum, which then gets the medium measures.
    return {16, 10, 20};
}

QVTextStyle qvButtonTextStyle(QVButtonSize size)
{
    switch (size) {
    case QVButtonSize::small:
        return QVTypography::labelMedium();
    case QVButtonSize::medium:
        return QVTypography::labelLarge();
    case QVButtonSize::large:
        return QVTypography::titleMedium();
    }
    return QVTypography::labelLarge();
}

// Disabling changes the foreground, and the background of filled buttons, but not the border or
// spinner. A caller that wants a loading button to keep its fill therefore passes true for
// `enabled`.
QVButtonColors qvButtonColors(QVButtonVariant variant, bool enabled, bool dark)
{
    auto c = [dark](const QVColorPair& pair) { return pair.of(dark); };
    const QColor disabledText = c(QVColors::textDisabled);
    switch (variant) {
    case QVButtonVariant::primary:
    case QVButtonVariant::danger: {
        // The filled kind keeps its on-accent text even on the error fill.
        const QColor fill = variant == QVButtonVariant::danger ? c(QVColors::error) : c(QVColors::accent);
        // An invalid QColor in third place means no outline is drawn.
        return {enabled ? fill : c(QVColors::overlay), enabled ? c(QVColors::onAccent) : disabledText,
                QColor(), c(QVColors::onAccent)};
    }
    case QVButtonVariant::secondary:
        return {Qt::transparent, enabled ? c(QVColors::textPrimary) : disabledText, c(QVColors::border),
                c(QVColors::accent)};
    case QVButtonVariant::ghost:
        return {Qt::transparent, enabled ? c(QVColors::accent) : disabledText, QColor(), c(QVColors::accent)};
    }
    // For a value outside the enum all four colours are invalid.
    return {};
}

} // namespace quorvanth
