/*
 * Supplies the pieces the Node.js dialogs are put together from: text colour roles, header and
 * footer rows, closing and background painting. Each dialog creates and places the parts itself,
 * and nothing is remembered here between calls. The one piece of state, the closed flag, belongs
 * to the dialog and is passed in by reference.
 */
#include "features/nodejs/widgets/node_dialog_parts.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors_extension.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

QVText::ColorRole nodePrimaryText()
{
    return [](const QVColorsExtension& c) { return c.textPrimaryColor(); };
}

QVText::ColorRole nodeSecondaryText()
{
    return [](const QVColorsExtension& c) { return c.textSecondaryColor(); };
}

QWidget* newNodeDialogHeader(QWidget* parent, QVIconId icon, QWidget* titles, const QList<QWidget*>& actions)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 12, 10);
    row->setSpacing(12);
    row->addWidget(new QVGlyph(
        icon, 24, [](const QVColorsExtension& c) { return c.accentColor(); }, header));
    // The stretch of 1 gives the titles the spare width, which pushes the actions to the right
    // edge.
    row->addWidget(titles, 1);
    for (QWidget* action : actions)
        row->addWidget(action);
    return header;
}

QVIconButton* newNodeHeaderButton(QVIconId icon, std::function<void()> onPressed, const QString& tooltip,
                                  const QString& objectName, QWidget* parent)
{
    auto* button = new QVIconButton(icon, std::move(onPressed), tooltip, QVButtonSize::medium,
                                    QVButtonVariant::ghost, parent);
    button->setObjectName(objectName);
    return button;
}

QHBoxLayout* newNodeDialogFooterRow(QWidget* footer)
{
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 10, 16, 16);
    row->setSpacing(8);
    return row;
}

void closeNodeDialog(QWidget* dialog, bool& closed, const QVariant& result)
{
    if (closed)
        return;
    // Set before the host is asked to close, so a second call made while closing returns at once.
    closed = true;
    if (OverlayHost* host = OverlayHost::of(dialog))
        host->close(dialog, result);
}

void paintNodeDialog(QWidget* dialog, bool fullScreen, const QList<const QWidget*>& bars)
{
    QPainter p(dialog);
    const QVColorsExtension colors = QVColorsExtension::of(dialog);
    if (!fullScreen) {
        paintDialogCard(p, dialog->rect(), colors, false);
        return;
    }
    p.fillRect(dialog->rect(), colors.pick(QVColors::background));
    // geometry() is relative to a bar's parent, so the bars must be direct children of `dialog`
    // for the strips to line up.
    for (const QWidget* bar : bars)
        p.fillRect(bar->geometry(), colors.pick(QVColors::surface));
}

} // namespace quorvanth
