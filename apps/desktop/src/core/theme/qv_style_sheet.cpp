/*
 * Turns one brightness into a complete Qt style sheet. qvStyleSheet resolves the colours of the
 * mode, puts them with a few derived ones into a table of names and texts, and replaces each
 * ${name} of the template by its entry. Template and table are a pair, so a new placeholder needs
 * an entry of the same spelling. Nothing here touches the application: buildTheme stores the
 * result and QVTheme::apply installs it.
 */
#include "core/theme/qv_style_sheet.h"

#include "core/theme/qv_colors.h"

#include <QColor>
#include <QHash>

namespace quorvanth {

namespace {

// Writes a colour in the sheet's rgba() form with all four channels as integers from 0 to 255, so
// opaque black becomes "rgba(0, 0, 0, 255)". This form keeps the alpha, which the translucent
// hover and selection fills depend on.
QString css(const QColor& c)
{
    // Each arg() fills the lowest-numbered marker left, so the calls must keep the order red,
    // green, blue, alpha.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Sets the alpha from an opacity of 0.0 to 1.0 on a copy of the colour. The opacity replaces an
// alpha the colour already had and does not scale it. With 0.08, css() prints 20, since 0.08 times
// 255 is 20.4.
QColor alpha(QColor c, qreal opacity)
{
    c.setAlphaF(opacity);
    return c;
}

// The sheet as a template: ${name} stands for a colour of the mode.
const char* const kTemplate = R"(
QToolTip {
    color: ${tooltipText}; background-color: ${tooltipFill}; border: ${tooltipBorder};
    border-radius: 6px; padding: 4px 8px;
    font-family: "Inter"; font-size: 12px; font-weight: 500;
}
QMenu {
    background-color: ${surface}; color: ${textPrimary};
    border: 1px solid ${border}; border-radius: 8px; padding: 4px 0px;
}
QMenu::item { padding: 14px 16px 14px 12px; background: transparent; color: ${textPrimary}; }
QMenu::item:selected { background-color: ${overlayHalf}; }
QMenu::item:disabled { color: ${textDisabled}; }
QMenu::icon { padding-left: 12px; }
QMenu::separator { height: 1px; background: ${border}; margin: 4px 0px; }

QScrollBar:vertical { background: transparent; width: 8px; margin: 0px; border: none; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: ${border}; border-radius: 3px; min-height: 24px; margin: 0px 1px; }
QScrollBar::handle:horizontal { background: ${border}; border-radius: 3px; min-width: 24px; margin: 1px 0px; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed,
QScrollBar::handle:horizontal:hover, QScrollBar::handle:horizontal:pressed {
    background: ${textTertiary}; border-radius: 4px; margin: 0px;
}
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; }
QScrollArea, QScrollArea > #qt_scrollarea_viewport { background: transparent; border: none; }

QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox {
    background-color: ${background}; color: ${textPrimary};
    border: 1px solid ${border}; border-radius: 6px; padding: 10px 12px;
    font-family: "Inter"; font-size: 14px;
    selection-background-color: ${accentSelection}; selection-color: ${textPrimary};
    lineedit-password-character: 8226;
}
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover, QAbstractSpinBox:hover, QComboBox:hover {
    background-color: ${overlayHalf};
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border: 2px solid ${accent}; padding: 9px 11px;
}
QLineEdit[qvError="true"] { border: 1px solid ${error}; padding: 10px 12px; }
QLineEdit[qvError="true"]:focus { border: 2px solid ${error}; padding: 9px 11px; }
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    border: 1px solid ${mutedBorder}; color: ${textDisabled};
}
QLineEdit#qvFieldEdit, QLineEdit#qvFieldEdit:hover, QLineEdit#qvFieldEdit:focus, QLineEdit#qvFieldEdit:disabled {
    background: transparent; border: none; padding: 0px; border-radius: 0px;
}
QComboBox::drop-down { border: none; width: 24px; }
QComboBox::down-arrow { image: url(${chevron}); width: 16px; height: 16px; }
QComboBox QAbstractItemView {
    background-color: ${surface}; color: ${textPrimary}; border: 1px solid ${border};
    selection-background-color: ${accentTenth}; selection-color: ${textPrimary}; outline: 0px;
}

QPushButton {
    color: ${textPrimary}; background-color: transparent;
    border: 1px solid ${border}; border-radius: 6px; padding: 10px 16px;
    font-family: "Inter"; font-size: 14px; font-weight: 500;
}
QPushButton:hover { background-color: ${textPrimaryHover}; }
QPushButton:pressed { background-color: ${textPrimaryPressed}; }
QPushButton:disabled { color: ${textDisabled}; }
QPushButton[qvKind="filled"] { background-color: ${accent}; color: ${onAccent}; border: none; }
QPushButton[qvKind="filled"]:hover { background-color: ${accentHoverOverlay}; }
QPushButton[qvKind="filled"]:disabled { background-color: ${overlay}; color: ${textDisabled}; }
QPushButton[qvKind="text"] { background-color: transparent; color: ${accent}; border: none; padding: 8px 12px; }
QPushButton[qvKind="text"]:hover { background-color: ${accentHover8}; }
QPushButton[qvKind="text"]:disabled { color: ${textDisabled}; }
QToolBar { background-color: ${surface}; border: none; border-bottom: 1px solid ${border}; spacing: 4px; padding: 0px 8px; }
QToolButton { background: transparent; border: none; border-radius: 6px; padding: 4px; color: ${textSecondary}; }
QToolButton:hover { background-color: ${overlayHalf}; }

QCheckBox, QRadioButton { color: ${textPrimary}; spacing: 8px; }
QCheckBox::indicator {
    width: 16px; height: 16px; border: 1.5px solid ${border}; border-radius: 4px; background: transparent;
}
QCheckBox::indicator:checked {
    background-color: ${accent}; border: 1.5px solid ${accent}; image: url(${checkMark});
}
QCheckBox::indicator:disabled { border-color: ${mutedBorder}; }
QRadioButton::indicator { width: 16px; height: 16px; border: 1.5px solid ${border}; border-radius: 9px; }
QRadioButton::indicator:checked { border: 5px solid ${accent}; }

QListView, QTreeView, QTableView {
    background-color: ${background}; color: ${textPrimary}; border: none; outline: 0px;
    selection-background-color: ${accentTenth}; selection-color: ${textPrimary};
}
QListView::item, QTreeView::item { color: ${textPrimary}; }
QListView::item:hover, QTreeView::item:hover { background-color: ${overlayHalf}; }
QListView::item:selected, QTreeView::item:selected { background-color: ${accentTenth}; color: ${textPrimary}; }
QHeaderView::section {
    background-color: ${surface}; color: ${textSecondary}; border: none;
    border-bottom: 1px solid ${border}; padding: 6px 12px;
}

QProgressBar {
    background-color: ${overlay}; border: none; border-radius: 2px; max-height: 4px; color: transparent;
}
QProgressBar::chunk { background-color: ${accent}; border-radius: 2px; }
QSplitter::handle { background-color: ${border}; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { color: ${border}; background-color: ${border}; border: none; max-height: 1px; }

QDialog, QMessageBox { background-color: ${cardSurface}; }
QMessageBox QLabel { color: ${textSecondary}; }

#SnackBarHost QLabel { color: ${snackText}; font-family: "Inter"; font-size: 14px; background: transparent; }
#SnackBarHost QPushButton {
    color: ${snackAction}; background: transparent; border: none; padding: 8px 12px; font-weight: 500;
}
#SnackBarHost QPushButton:hover { background-color: ${snackActionHover}; }
)";

} // namespace

// Builds the sheet anew on each call; QVTheme::dark() and QVTheme::light() keep one result each.
// Widgets select special rules by exact names in the template: the properties qvError and qvKind,
// and the object names qvFieldEdit and SnackBarHost. Renaming one here without changing the widget
// drops it back to the general rules.
QString qvStyleSheet(bool dark)
{
    auto c = [dark](const QVColorPair& pair) { return pair.of(dark); };
    const QColor accent = c(QVColors::accent);
    const QColor textPrimary = c(QVColors::textPrimary);
    // Held in a variable because snackActionHover is the same colour at 0.12, so the hover fill
    // follows the action's text colour in both modes.
    const QColor snackAction = dark ? accent : c(QVColors::accentEmphasis);
    // Keys are the bare placeholder names, without the ${ and }. Not all values are colours:
    // tooltipBorder is a whole border value, because light mode has no border, and chevron and
    // checkMark are resource paths that the template wraps in url().
    const QHash<QString, QString> values{
        {QStringLiteral("background"), css(c(QVColors::background))},
        {QStringLiteral("surface"), css(c(QVColors::surface))},
        {QStringLiteral("cardSurface"), css(c(QVColors::cardSurface))},
        {QStringLiteral("overlay"), css(c(QVColors::overlay))},
        {QStringLiteral("overlayHalf"), css(alpha(c(QVColors::overlay), 0.5))},
        {QStringLiteral("border"), css(c(QVColors::border))},
        {QStringLiteral("mutedBorder"), css(c(QVColors::mutedBorder))},
        {QStringLiteral("textPrimary"), css(textPrimary)},
        {QStringLiteral("textPrimaryHover"), css(alpha(textPrimary, 0.08))},
        {QStringLiteral("textPrimaryPressed"), css(alpha(textPrimary, 0.10))},
        {QStringLiteral("textSecondary"), css(c(QVColors::textSecondary))},
        {QStringLiteral("textTertiary"), css(c(QVColors::textTertiary))},
        {QStringLiteral("textDisabled"), css(c(QVColors::textDisabled))},
        {QStringLiteral("onAccent"), css(c(QVColors::onAccent))},
        {QStringLiteral("accent"), css(accent)},
        {QStringLiteral("accentTenth"), css(alpha(accent, 0.10))},
        {QStringLiteral("accentSelection"), css(alpha(accent, 0.30))},
        {QStringLiteral("accentHover8"), css(alpha(accent, 0.08))},
        {QStringLiteral("accentHoverOverlay"), css(QVColors::lerp(accent, c(QVColors::onAccent), 0.08))},
        {QStringLiteral("error"), css(c(QVColors::error))},
        {QStringLiteral("tooltipFill"), css(c(QVColors::tooltipFill))},
        {QStringLiteral("tooltipBorder"),
         dark ? QStringLiteral("1px solid rgba(48, 54, 61, 255)") : QStringLiteral("none")},
        {QStringLiteral("tooltipText"), css(c(QVColors::tooltipText))},
        {QStringLiteral("snackText"), css(c(QVColors::tooltipText))},
        {QStringLiteral("snackAction"), css(snackAction)},
        {QStringLiteral("snackActionHover"), css(alpha(snackAction, 0.12))},
        {QStringLiteral("chevron"), dark ? QStringLiteral(":/assets/images/chevron_down_dark.svg")
                                         : QStringLiteral(":/assets/images/chevron_down_light.svg")},
        {QStringLiteral("checkMark"), dark ? QStringLiteral(":/assets/images/check_mark_dark.svg")
                                           : QStringLiteral(":/assets/images/check_mark_light.svg")},
    };
    // In the template, border and padding change together so that text does not move on focus. An
    // input at rest has a 1px border with 10px and 12px padding, a focused one 2px with 9px and
    // 11px, which adds up to 11px and 13px both times. The qvError rules stand after the general
    // focus rule because the later of two equally specific rules wins.
    QString sheet = QString::fromUtf8(kTemplate);
    // One entry serves all places that name it, since replace() changes every occurrence. The
    // iteration order, which QHash leaves open, does not matter: no value contains a placeholder,
    // and the closing brace is part of the search text, so ${accent} cannot match the start of
    // ${accentTenth}. A placeholder without an entry would stay in the sheet as literal text.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        sheet.replace(QStringLiteral("${") + it.key() + QLatin1Char('}'), it.value());
    return sheet;
}

} // namespace quorvanth
