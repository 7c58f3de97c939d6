/*
 * Supplies the parts the browser's menus are put together from: the look of an entry action, the
 * row widget and an empty styled menu. A caller makes the menu, adds rows through the header's
 * addMenuRow, which wraps a MenuRow in a widget action, and connects afterMenu before showing it.
 * A row paints only its hover fill and leaves the background to the menu's style sheet.
 */
#include "features/browser/views/browser_menu.h"

#include "core/theme/qv_typography.h"
#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

// The colour is handed out as a function of the theme rather than as a value, so the widgets that
// use it can ask again when the theme changes.
EntryActionLook entryActionLook(BrowserContextAction action, const AppLocalizations& l10n)
{
    switch (action) {
    case BrowserContextAction::preview:
        return {QVIconId::visibilityOutlined, l10n.browser_context_preview(), primaryText};
    case BrowserContextAction::download:
        return {QVIconId::download, l10n.browser_context_download(), primaryText};
    case BrowserContextAction::extract:
        return {QVIconId::archive, l10n.browser_context_extract(), primaryText};
    case BrowserContextAction::edit:
        return {QVIconId::code, l10n.browser_context_edit(), primaryText};
    case BrowserContextAction::rename:
        return {QVIconId::editOutlined, l10n.browser_context_rename(), primaryText};
    case BrowserContextAction::properties:
        return {QVIconId::info, l10n.browser_context_properties(), primaryText};
    case BrowserContextAction::remove:
        return {QVIconId::deleteOutline, l10n.browser_context_delete(),
                [](const QVColorsExtension& c) { return c.errorColor(); }};
    }
    // Reached only by a value outside the enum; it gives a plain icon with an empty label instead
    // of undefined behaviour.
    return {QVIconId::file, QString(), primaryText};
}

MenuRow::MenuRow(QVIconId icon, const QString& label, const QString& hint,
                 std::function<QColor(const QVColorsExtension&)> color, std::function<void()> onChoose,
                 QWidget* parent)
    : QVTappable(std::move(onChoose), OtherClicks::kept, parent)
{
    setFixedHeight(48);
    setMinimumWidth(180);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(new QVGlyph(icon, 18, color, this));
    // Never elided: the menu takes the width of its longest label.
    auto* text = new QVText(label, QVTypography::bodyMedium(), color, this);
    // The stretch factor gives the label all spare width, which is what moves the hint to the
    // right edge.
    row->addWidget(text, 1);
    if (!hint.isEmpty()) {
        auto* hintText = new QVText(
            hint, QVTypography::bodySmall(), [](const QVColorsExtension& c) { return c.textTertiaryColor(); },
            this);
        hintText->setObjectName(QStringLiteral("menuHint"));
        row->addWidget(hintText);
    }
}

void MenuRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor fill = QVColors::withOpacity(QVColorsExtension::of(this).surfaceOverlayColor(), 0.5);
    // At a hover value of 0 the fill is fully transparent and the menu's background shows through.
    p.fillRect(rect(), QVColors::withOpacity(fill, hoverValue()));
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The pointer is dead soon after the menu closes, so callers must not keep it, and anything
    // needed later has to live outside the menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QVColorsExtension colors = QVColorsExtension::of(parent);
    // The colours are fixed when the menu is made, so a theme change shows in the next menu. %2 is
    // used twice, for the border and the separator, and name() writes #RRGGBB, which drops any
    // alpha.
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(colors.pick(0xFF161B22, 0xFFF6F8FA).name(), colors.borderColor().name()));
    return menu;
}

// Runs `run` with the menu's choice once the menu has gone, unless `guard`

} // namespace quorvanth
