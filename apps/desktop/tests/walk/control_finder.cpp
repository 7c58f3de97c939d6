/*
 * Walks the widget tree under a root and lists what a test can press there, each entry with an id.
 * Every usable widget is treated as a menu, an item view or an ordinary widget: menus and views
 * are broken up into entries and rows, while ordinary widgets have to pass the card, nesting and
 * control checks. The controls met so far are kept for the whole pass, so an ancestor has to be
 * visited before its descendants. The setup decides which rows count and which gestures they get.
 */
#include "walk/control_finder.h"

#include "walk/widget_gestures.h"

#include "core/layout/overlay_host.h"
#include "features/transfers/widgets/transfer_list_view.h"
#include "shared/layouts/qv_sidebar_server_item.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QWidgetAction>

#include <cstdio>

namespace quorvanth::testing::walk {

// Builds the id from the class name and the first name that is not empty, so an unnamed
// QPushButton with the text Save becomes "QPushButton:Save". The object name is tried first, and
// text found inside the widget is the last resort.
QString ControlFinder::controlId(QWidget* w)
{
    QString name = w->objectName();
    if (name.isEmpty()) {
        // A row of a menu is named by its entry.
        if (auto* menu = qobject_cast<QMenu*>(w->parentWidget())) {
            for (QAction* action : menu->actions()) {
                if (auto* widgetAction = qobject_cast<QWidgetAction*>(action);
                    widgetAction && widgetAction->defaultWidget() == w)
                    name = action->text();
            }
        }
    }
    if (name.isEmpty()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
            name = button->text();
    }
    if (name.isEmpty())
        name = w->toolTip();
    if (name.isEmpty())
        name = w->accessibleName();
    if (name.isEmpty())
        name = firstText(w);
    return QLatin1String(w->metaObject()->className()) + ':' + name;
}

QList<Control> ControlFinder::discover(QWidget* root) const
{
    QList<Control> found;
    if (!root || qobject_cast<QFileDialog*>(root))
        return found;
    QHash<QString, int> seen;
    auto add = [&](Control c) {
        // Equal ids are numbered in the order they are found: x, then x#2, then x#3. An id with a
        // number thus depends on what is on show before it.
        const int n = seen[c.id]++;
        if (n > 0)
            c.id += QStringLiteral("#%1").arg(n + 1);
        found << c;
    };
    const OverlayHost* host = OverlayHost::of(m_setup.window);
    QList<QWidget*> all{root};
    all << root->findChildren<QWidget*>();
    QList<const QWidget*> controls;
    for (QWidget* w : all) {
        // Both tests take in the ancestors, so a hidden or disabled panel drops all its contents.
        // A widget that is merely scrolled out of sight still counts as visible.
        if (!w->isVisible() || !w->isEnabled() || insideQtWidget(w, root))
            continue;
        // Below an open dialog only the dialog is pressed.
        if (root == m_setup.window && host && host->isAncestorOf(w))
            continue;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            for (QAction* action : menu->actions()) {
                // An entry drawn by a widget is left to that widget's own turn in the loop. The
                // menu is not put into `controls`, as the nesting check would then drop those
                // widgets.
                if (action->isSeparator() || !action->isVisible() || !action->isEnabled() ||
                    qobject_cast<QWidgetAction*>(action))
                    continue;
                Control c;
                c.kind = Control::Kind::action;
                c.widget = menu;
                c.action = action;
                c.id = QStringLiteral("QAction:") + action->text();
                add(c);
            }
            continue;
        }
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            // Counts the rows directly under the view's root index; children of those rows are not
            // listed.
            const int rows = view->model()->rowCount(view->rootIndex());
            const QString viewName =
                QLatin1String(view->metaObject()->className()) + ':' + view->objectName();
            if (auto* transfers = qobject_cast<TransferListView*>(view)) {
                if (qEnvironmentVariableIsSet("QV_WALK_VERBOSE")) {
                    for (int row = 0; row < rows; ++row)
                        std::fprintf(stdout, "control walk: %s row %d has %d buttons\n", qPrintable(viewName),
                                     row, int(transfers->buttonsOfRow(row).size()));
                }
                for (int row = 0; row < rows; ++row) {
                    const QList<TransferRowButton> buttons = transfers->buttonsOfRow(row);
                    for (int b = 0; b < buttons.size(); ++b) {
                        if (!buttons[b].enabled)
                            continue;
                        Control c;
                        c.kind = Control::Kind::rowButton;
                        c.widget = view;
                        c.row = row;
                        // The index counts disabled buttons too: if the first of three is
                        // disabled, the others keep 1 and 2.
                        c.button = b;
                        c.id = QStringLiteral("row button:%1:%2:%3")
                                   .arg(viewName, rowText(view, row), buttons[b].tooltip);
                        add(c);
                    }
                }
                // Remembering the view lets the nesting check drop buttons that sit inside it.
                controls << w;
                continue;
            }
            // The combo box is reported as a control itself, so a list directly inside it is not
            // split into rows.
            if (qobject_cast<QComboBox*>(view->parentWidget()))
                continue;
            for (int row = 0; row < rows; ++row) {
                const QString text = rowText(view, row);
                if (m_setup.rowAllowed && !m_setup.rowAllowed(text))
                    continue;
                // Gestures are looked up by the exact class name, so a subclass does not inherit
                // its base's entry; without one a row gets a plain click. Three allowed rows with
                // two gestures each give six controls.
                const QList<Control::Kind> gestures = m_setup.rowGestures.value(
                    QLatin1String(view->metaObject()->className()), {Control::Kind::rowClick});
                for (Control::Kind kind : gestures) {
                    Control c;
                    c.kind = kind;
                    c.widget = view;
                    c.row = row;
                    const QString gesture = kind == Control::Kind::rowClick ? QStringLiteral("click")
                                            : kind == Control::Kind::rowDouble
                                                ? QStringLiteral("double click")
                                            : kind == Control::Kind::rowHold ? QStringLiteral("long press")
                                                                             : QStringLiteral("right click");
                    c.id = QStringLiteral("row %1:%2:%3").arg(gesture, viewName, text);
                    add(c);
                }
            }
            controls << w;
            continue;
        }
        // Of a list of like cards (the same name side by side) the first
        // stands for all.
        bool laterCard = false;
        // Looks at the widget and each named ancestor below the root for an earlier visible
        // sibling of the same name and class. With three like cards of four inner widgets each,
        // the buttons of the first are kept and those of the other two dropped. Siblings with two
        // or fewer inner widgets do not count as cards, so small widgets sharing a name are all
        // kept.
        for (const QWidget* p = w; p && p != root && !laterCard; p = p->parentWidget()) {
            if (p->objectName().isEmpty() || !p->parentWidget())
                continue;
            for (const QObject* sibling : p->parentWidget()->children()) {
                if (sibling == p)
                    break;
                auto* before = qobject_cast<const QWidget*>(sibling);
                laterCard =
                    laterCard || (before && before->isVisible() && before->objectName() == p->objectName() &&
                                  QLatin1String(before->metaObject()->className()) ==
                                      QLatin1String(p->metaObject()->className()) &&
                                  before->findChildren<QWidget*>().size() > 2);
            }
        }
        if (laterCard)
            continue;
        // A control inside another is pressed as that one.
        bool nested = false;
        for (const QWidget* c : controls)
            nested = nested || c->isAncestorOf(w);
        if (nested)
            continue;
        const bool isControl = qobject_cast<QAbstractButton*>(w) || isTappableWithAction(w) ||
                               qobject_cast<QComboBox*>(w) || showsHand(w);
        if (!isControl || w == root)
            continue;
        // Recorded before the row filter below, so that a refused row also keeps the buttons
        // inside it from being listed on their own.
        controls << w;
        Control c;
        c.widget = w;
        c.id = controlId(w);
        // The rows of a tree drawn with widgets are rows like a list's.
        bool treeRow = false;
        // A row may lie at any depth inside a named container, but the root's own name is not
        // looked at.
        for (const QWidget* p = w->parentWidget(); p && p != root && !treeRow; p = p->parentWidget())
            treeRow = m_setup.rowContainers.contains(p->objectName());
        if (treeRow && m_setup.rowAllowed && !m_setup.rowAllowed(firstText(w)))
            continue;
        add(c);
        // A server of the sidebar has its menu under the right button.
        if (qobject_cast<QVSidebarServerItem*>(w->parentWidget())) {
            // `add` numbered its own copy, so c.id still lacks any suffix here and the menu entry
            // is counted separately under its own prefix.
            Control menu = c;
            menu.kind = Control::Kind::widgetMenu;
            menu.id = QStringLiteral("right click:") + c.id;
            add(menu);
        }
    }
    return found;
}

} // namespace quorvanth::testing::walk
