#include "walk/control_presser.h"

#include "walk/screen_reader.h"
#include "walk/widget_gestures.h"

#include "core/layout/long_press.h"
#include "features/browser/views/compact/compact_file_list.h"
#include "features/transfers/widgets/transfer_list_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <algorithm>

namespace quorvanth::testing::walk {

QString ControlPresser::bringIntoView(const Control& c) const
{
    if (!c.widget)
        return {};
    switch (c.kind) {
    case Control::Kind::widget:
    case Control::Kind::widgetMenu: {
        QPointer<QWidget> w = c.widget;
        scrollIntoView(w);
        QCoreApplication::processEvents();
        QPointer<QWidget> over;
        auto clear = [&] {
            if (!w)
                return true;
            QWidget* top = w->window();
            over = top->childAt(w->mapTo(top, w->rect().center()));
            return !over || over == w || w->isAncestorOf(over);
        };
        if (!QTest::qWaitFor(clear, m_setup.effectTimeoutMs) && over)
            return QStringLiteral("covered by ") + QLatin1String(over->metaObject()->className()) + ':' +
                   over->objectName();
        return {};
    }
    case Control::Kind::rowClick:
    case Control::Kind::rowHold:
    case Control::Kind::rowDouble:
    case Control::Kind::rowMenu:
    case Control::Kind::rowButton:
        if (auto* view = qobject_cast<QAbstractItemView*>(c.widget.data());
            view && c.row < view->model()->rowCount(view->rootIndex()))
            view->scrollTo(view->model()->index(c.row, 0, view->rootIndex()));
        break;
    case Control::Kind::action:
    case Control::Kind::key:
        break;
    }
    // Laid out where the scroll put it before anything is read or pressed.
    QCoreApplication::processEvents();
    return {};
}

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
        // The compact list's last row has room below it (clear of the
        // floating button) that is no part of the row.
        if (auto* compact = qobject_cast<CompactFileList*>(view))
            rect = compact->rowRect(rowText(view, c.row));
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
            // A list with a press-and-hold watcher answers through it; what
            // else changes meanwhile (a message timing out) is no answer, and
            // letting go then would make the hold a tap.
            QWindow* window = view->window()->windowHandle();
            const QPoint point = view->viewport()->mapTo(view->window(), at);
            const QString before = m_screen.fingerprint();
            const int layers = m_screen.layerCount();
            bool held = false;
            QMetaObject::Connection heard;
            if (auto* hold = view->viewport()->findChild<LongPress*>(QString(), Qt::FindDirectChildrenOnly))
                heard = QObject::connect(hold, &LongPress::longPressed, hold, [&held] { held = true; });
            QTest::mouseMove(window, point);
            QTest::mousePress(window, Qt::LeftButton, {}, point);
            (void)QTest::qWaitFor(
                [&] {
                    if (heard)
                        return held;
                    return m_screen.layerCount() != layers ||
                           ScreenReader::differs(before, m_screen.fingerprint());
                },
                m_setup.effectTimeoutMs);
            QObject::disconnect(heard);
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
