#pragma once

#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_text.h"

#include <QList>
#include <QVariant>

#include <functional>

class QHBoxLayout;
class QWidget;

// The frame the Node.js dialogs share: their header and footer rows, their
// text colours and how they close.

namespace quorvanth {

class QVIconButton;

QVText::ColorRole nodePrimaryText();
QVText::ColorRole nodeSecondaryText();

// The header: `icon` in the accent colour, `titles` taking the room left,
// then `actions` at the end.
QWidget* newNodeDialogHeader(QWidget* parent, QVIconId icon, QWidget* titles, const QList<QWidget*>& actions);
// A ghost icon button of the header.
QVIconButton* newNodeHeaderButton(QVIconId icon, std::function<void()> onPressed, const QString& tooltip,
                                  const QString& objectName, QWidget* parent);
// The footer's row: the dialog's edges, 8 pixels between its items.
QHBoxLayout* newNodeDialogFooterRow(QWidget* footer);
// Takes `dialog` off its overlay with `result`, once: `closed` remembers it.
void closeNodeDialog(QWidget* dialog, bool& closed, const QVariant& result = {});
// Paints `dialog`: on a compact window the page's background with `bars` on
// the surface colour, else the dialog's card.
void paintNodeDialog(QWidget* dialog, bool fullScreen, const QList<const QWidget*>& bars);

} // namespace quorvanth
