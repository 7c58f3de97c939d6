#include "walk/control_presser.h"

#include "walk/screen_reader.h"
#include "walk/widget_gestures.h"

#include "features/transfers/widgets/transfer_list_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>

namespace quorvanth::testing::walk {

bool ControlPresser::activate(const Control& c) const
{
    if (c.kind == Control::Kind::key) {
        if (c.prepare)
            c.prepare();
        QWidget* focus = QApplication::focusWidget();
        QWidget* target =
            focus && focus->window() == m_screen.topLayer()->window() ? focus : m_screen.topLayer();
        QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
        return true;
    }
    if (!c.widget)
        return false;
    QWidget* w = c.widget;
    switch (c.kind) {
    case Control::Kind::widget:
        scrollIntoView(w);
        clickAt(w, w->rect().center(), Qt::LeftButton, false);
        return true;
    case Control::Kind::widgetMenu:
        scrollIntoView(w);
        clickAt(w, w->rect().center(), Qt::RightButton, false);
        return true;
    case Control::Kind::action: {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu || !c.action)
            return false;
        clickAt(menu, menu->actionGeometry(c.action).center(), Qt::LeftButton, false);
        return true;
    }
    case Control::Kind::rowClick:
    case Control::Kind::rowHold:
    case Control::Kind::rowDouble:
    case Control::Kind::rowMenu:
    case Control::Kind::rowButton: {
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || c.row >= view->model()->rowCount(view->rootIndex()))
            return false;
        const QModelIndex index = view->model()->index(c.row, 0, view->rootIndex());
        view->scrollTo(index);
        QRect rect = view->visualRect(index);
        QPoint at = rect.center();
        if (c.kind == Control::Kind::rowButton) {
            auto* transfers = qobject_cast<TransferListView*>(view);
            if (!transfers)
                return false;
            // The row and its button as they were found: not another row's,
            // not another state's.
            const QList<TransferRowButton> buttons = transfers->buttonsOfRow(c.row);
            if (c.button >= buttons.size() || !buttons[c.button].enabled ||
                !c.id.endsWith(':' + rowText(view, c.row) + ':' + buttons[c.button].tooltip))
                return false;
            // The delegate places the buttons; a click through the pointer
            // path finds the same one.
            for (int y = rect.top(); y <= rect.bottom(); y += 2) {
                for (int x = rect.right(); x >= rect.left(); x -= 2) {
                    if (transfers->buttonAt(index, QPoint(x, y)) == c.button) {
                        at = QPoint(x, y);
                        y = rect.bottom() + 1;
                        break;
                    }
                }
            }
        } else {
            // The name's end of the row, clear of any row buttons.
            at = QPoint(rect.left() + std::min(40, rect.width() / 4), rect.center().y());
        }
        if (c.kind == Control::Kind::rowHold) {
            // Held until the list answers (on its own hold timer), then let go.
            QWindow* window = view->window()->windowHandle();
            const QPoint point = view->viewport()->mapTo(view->window(), at);
            const QString before = m_screen.fingerprint();
            const int layers = m_screen.layerCount();
            QTest::mouseMove(window, point);
            QTest::mousePress(window, Qt::LeftButton, {}, point);
            (void)QTest::qWaitFor(
                [&] { return m_screen.layerCount() != layers || m_screen.fingerprint() != before; },
                m_setup.effectTimeoutMs);
            QTest::mouseRelease(window, Qt::LeftButton, {}, point);
            return true;
        }
        const Qt::MouseButton button = c.kind == Control::Kind::rowMenu ? Qt::RightButton : Qt::LeftButton;
        clickAt(view->viewport(), at, button, c.kind == Control::Kind::rowDouble);
        return true;
    }
    case Control::Kind::key:
        break;
    }
    return false;
}

} // namespace quorvanth::testing::walk
