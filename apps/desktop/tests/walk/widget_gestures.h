#pragma once

// What the walker reads off a single widget and how it touches one, as a
// user would with the pointer.

#include <QPoint>
#include <QString>

class QAbstractItemView;
class QWidget;

namespace quorvanth::testing::walk {

// Tool tips, the desktop and "What's this" windows are no layer of the app.
bool isChromeWindow(const QWidget* w);
// Qt's own dialogs and the insides of Qt's own widgets are not the
// product's controls.
bool insideQtWidget(const QWidget* w, const QWidget* root);
// The first text a widget shows (its own, or its first visible label's).
QString firstText(const QWidget* w);
bool isTappableWithAction(const QWidget* w);
bool showsHand(const QWidget* w);
QString rowText(const QAbstractItemView* view, int row);
// At least half of the widget is in sight (not scrolled or clipped away).
bool inSight(const QWidget* w);

void scrollIntoView(QWidget* w);
void clickAt(QWidget* w, QPoint at, Qt::MouseButton button, bool twice);
// Moves the pointer off every control, so hover looks do not count as an
// effect.
void parkPointer(QWidget* window);

} // namespace quorvanth::testing::walk
