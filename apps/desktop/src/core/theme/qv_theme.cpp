/*
 * Keeps the current brightness and puts the matching theme on the whole application. Each theme is
 * a bundle of palette, style sheet and font, built on first use and then reused. QVTheme::apply
 * records the mode, installs style, font, palette and sheet, repaints the widgets and lastly
 * signals a change. Other code reads the mode through isDark() or listens to instance().
 */
#include "core/theme/qv_theme.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_style.h"
#include "core/theme/qv_style_sheet.h"
#include "core/theme/qv_typography.h"

#include <QApplication>
#include <QStyleFactory>
#include <QWidget>

namespace quorvanth {

namespace {

bool g_dark = false;

// Fills the three colour groups alike except for the window, input and button text, which takes
// textDisabled in the disabled group.
QPalette buildPalette(bool dark)
{
    auto c = [dark](const QVColorPair& pair) { return pair.of(dark); };
    QPalette p;
    const QColor tooltipFill = c(QVColors::tooltipFill);
    const QColor tooltipText = c(QVColors::tooltipText);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c(QVColors::textDisabled) : c(QVColors::textPrimary);
        p.setColor(group, QPalette::Window, c(QVColors::background));
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, c(QVColors::background));
        p.setColor(group, QPalette::AlternateBase, c(QVColors::surface));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, c(QVColors::surface));
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, c(QVColors::error));
        p.setColor(group, QPalette::Highlight, c(QVColors::accent));
        p.setColor(group, QPalette::HighlightedText, c(QVColors::onAccent));
        p.setColor(group, QPalette::ToolTipBase, tooltipFill);
        p.setColor(group, QPalette::ToolTipText, tooltipText);
        p.setColor(group, QPalette::PlaceholderText, c(QVColors::textTertiary));
        p.setColor(group, QPalette::Link, c(QVColors::accent));
        p.setColor(group, QPalette::LinkVisited, c(QVColors::accent));
        p.setColor(group, QPalette::Light, c(QVColors::overlay));
        p.setColor(group, QPalette::Midlight, c(QVColors::overlay));
        p.setColor(group, QPalette::Mid, c(QVColors::border));
        p.setColor(group, QPalette::Dark, c(QVColors::border));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
    }
    return p;
}

QVThemeData buildTheme(bool dark)
{
    QVThemeData data;
    data.isDark = dark;
    data.palette = buildPalette(dark);
    data.styleSheet = qvStyleSheet(dark);
    data.font = QVTypography::bodyMedium().font();
    return data;
}

} // namespace

const QVThemeData& QVTheme::dark()
{
    static const QVThemeData theme = buildTheme(true);
    return theme;
}

const QVThemeData& QVTheme::light()
{
    static const QVThemeData theme = buildTheme(false);
    return theme;
}

QVTheme* QVTheme::instance()
{
    // Allocated once and not deleted here, so connections to it hold until the process ends.
    static QVTheme* theme = new QVTheme;
    return theme;
}

void QVTheme::apply(bool isDark)
{
    // Compared before g_dark is overwritten. The flag starts as false, so a first apply(false)
    // installs the theme but emits nothing.
    const bool changed = isDark != g_dark;
    g_dark = isDark;
    // Without a QApplication there are no widgets to style, so only the flag is kept and no signal
    // is sent.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Fonts come before the theme is fetched, because building it asks for the body font.
    QVFonts::ensureLoaded();
    // One style for the process: replacing it repolishes every widget.
    if (!qobject_cast<QVStyle*>(QApplication::style()))
        QApplication::setStyle(new QVStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    const QVThemeData& theme = isDark ? dark() : light();
    QApplication::setFont(theme.font);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    // Kit widgets paint from the palette constants and only need a repaint.
    for (QWidget* w : QApplication::allWidgets())
        w->update();
    // Emitted last, so that slots already find the new mode, palette and sheet in place.
    if (changed)
        Q_EMIT instance()->changed(isDark);
}

bool QVTheme::isDark()
{
    return g_dark;
}

} // namespace quorvanth
