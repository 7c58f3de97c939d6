/*
 * Answers small questions about widgets (in sight, part of a stock Qt widget, clickable by its
 * look, which text) and performs the mouse gestures. No state is kept between calls. A click goes
 * to a point of the window, so the widget has to be scrolled into view before it.
 */
#include "walk/widget_gestures.h"

#include "shared/widgets/qv_tappable.h"
#include "shared/widgets/qv_text.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

namespace quorvanth::testing::walk {

bool isChromeWindow(const QWidget* w)
{
    return w->windowType() == Qt::ToolTip || w->windowType() == Qt::Desktop || w->inherits("QTipLabel") ||
           w->inherits("QWhatsThat");
}

bool insideQtWidget(const QWidget* w, const QWidget* root)
{
    // Starts at the parent and stops before `root`: a line edit is not inside itself, and a file
    // dialog passed as `root` does not rule out its own children.
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QFileDialog*>(p) || qobject_cast<const QLineEdit*>(p) ||
            qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractItemView*>(p) ||
            qobject_cast<const QTextEdit*>(p) || qobject_cast<const QPlainTextEdit*>(p))
            return true;
    }
    return false;
}

QString firstText(const QWidget* w)
{
    if (auto* text = qobject_cast<const QVText*>(w); text && !text->text().isEmpty())
        return text->text();
    for (const QVText* text : w->findChildren<QVText*>()) {
        // Visibility is asked relative to `w`, so the text is found even while `w` itself is
        // hidden.
        if (!text->text().isEmpty() && text->isVisibleTo(w))
            return text->text();
    }
    for (const QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(w))
            return label->text();
    }
    return {};
}

bool isTappableWithAction(const QWidget* w)
{
    return qobject_cast<const QVTappable*>(w) && w->focusPolicy() != Qt::NoFocus;
}

bool showsHand(const QWidget* w)
{
    return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
}

QString rowText(const QAbstractItemView* view, int row)
{
    return view->model()->index(row, 0, view->rootIndex()).data(Qt::DisplayRole).toString();
}

bool inSight(const QWidget* w)
{
    const QRect shown = w->visibleRegion().boundingRect();
    const qint64 area = qint64(w->width()) * w->height();
    // At least half the area must show: of a 100 by 40 widget, 100 by 20 passes and 100 by 19 does
    // not.
    return !shown.isEmpty() && qint64(shown.width()) * shown.height() * 2 >= area;
}

void scrollIntoView(QWidget* w)
{
    // Goes on past the first scroll area, since nested ones each have to bring the widget into
    // their own view.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            if (area->widget() && area->widget()->isAncestorOf(w))
                area->ensureWidgetVisible(w, 8, 8);
        }
    }
}

void clickAt(QWidget* w, QPoint at, Qt::MouseButton button, bool twice)
{
    QWidget* top = w->window();
    QWindow* window = top->windowHandle();
    const QPoint point = w->mapTo(top, at);
    // Without a native window the event goes straight to the widget, in its own coordinates and
    // not the window's.
    if (!window) {
        QTest::mouseClick(w, button, {}, at);
        return;
    }
    QTest::mouseMove(window, point);
    if (twice)
        QTest::mouseDClick(window, button, {}, point);
    else
        QTest::mouseClick(window, button, {}, point);
}

void parkPointer(QWidget* window)
{
    if (QWindow* handle = window->windowHandle())
        QTest::mouseMove(handle, QPoint(window->width() / 2, 1));
}

} // namespace quorvanth::testing::walk
