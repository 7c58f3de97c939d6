#pragma once

#include "core/theme/qv_colors.h"

class QWidget;

namespace quorvanth {

// The palette as a view sees it: every role resolved for the brightness of
// the theme in effect (for "system", the desktop's preference).
class QVColorsExtension
{
public:
    explicit QVColorsExtension(bool isDarkMode) : m_dark(isDarkMode) {}
    // The colours of the theme currently applied.
    static QVColorsExtension of(const QWidget* view);
    static QVColorsExtension current();

    bool isDarkMode() const { return m_dark; }

    QColor surfaceOverlayColor() const { return pick(QVColors::overlay); }
    QColor borderColor() const { return pick(QVColors::border); }
    QColor textPrimaryColor() const { return pick(QVColors::textPrimary); }
    QColor textSecondaryColor() const { return pick(QVColors::textSecondary); }
    QColor textTertiaryColor() const { return pick(QVColors::textTertiary); }
    QColor accentColor() const { return pick(QVColors::accent); }
    QColor successColor() const { return pick(QVColors::success); }
    QColor warningColor() const { return pick(QVColors::warning); }
    QColor errorColor() const { return pick(QVColors::error); }

    // Any other role of the palette.
    QColor pick(const QVColorPair& pair) const { return pair.of(m_dark); }
    // A pair given inline (the roles whose light value depends on the use).
    QColor pick(QRgb dark, QRgb light) const { return QColor::fromRgba(m_dark ? dark : light); }

private:
    bool m_dark;
};

} // namespace quorvanth
