#pragma once

// What the walker is told about the application it walks: its window, its
// router, which controls are pressed last or may do nothing, and what a
// control is.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;

namespace quorvanth {
class Router;
class QuorvanthApp;
} // namespace quorvanth

namespace quorvanth::testing::walk {

// One thing a user can activate.
struct Control
{
    enum class Kind
    {
        widget,     // a click on the widget
        widgetMenu, // a right click on the widget
        action,     // a click on a menu entry
        rowClick,   // a click on a list row
        rowDouble,  // a double click on a list row
        rowHold,    // a long press on a list row
        rowMenu,    // a right click on a list row
        rowButton,  // a click on a button drawn in a transfer row
        key,        // a key press with the focus in `widget`
    };
    Kind kind = Kind::widget;
    QPointer<QWidget> widget;
    QPointer<QAction> action;
    int row = -1;
    int button = -1;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    std::function<void()> prepare;
    // Stable over rebuilds of the same screen: what the control is called.
    QString id;
};

// Why a control may do nothing a user sees, in the product's words; keyed by
// the control's id as the walker names it.
using InertControls = std::map<QString, QString>;

struct WalkSetup
{
    QWidget* window = nullptr;
    QuorvanthApp* root = nullptr;
    std::shared_ptr<Router> router;
    InertControls inert;
    // Ids (or the start of them) pressed only by the caller, last:
    // signing out, deleting the account, quitting, removing the server.
    QStringList pressedLast;
    // Rows of lists the walker may act on (the test's own files).
    std::function<bool(const QString& rowText)> rowAllowed;
    // What a list (by class name) answers to; a click when not listed.
    QHash<QString, QList<Control::Kind>> rowGestures;
    // Widgets (by object name) whose controls are rows, under rowAllowed.
    QStringList rowContainers;
    // Folders whose entries (name and size) count as what the user sees.
    QStringList watchedFolders;
    // Text typed into an empty field of this object name before the
    // controls of its surface are pressed ("\n" at the end: then Enter).
    QHash<QString, QString> typeInto;
    // Choices (check buttons, by object name) made once on a surface that
    // shows them, before its fields are typed and its controls pressed: a
    // form is set to the mode whose fields and outcome the walk wants.
    QStringList chooseFirst;
    // Replaces the route's changing parts (server ids) by their names.
    std::function<QString(const QString& path)> routeName;
    // Shortcuts of a surface (by its name), pressed after its controls:
    // the key goes to the widget with the focus, after `prepare`.
    struct Shortcut
    {
        QString id;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        std::function<void()> prepare;
    };
    QHash<QString, QList<Shortcut>> shortcuts;
    // Ids (or the start of them) pressed after the other controls of
    // their surface: a crash there should not hide what the others do.
    QStringList pressedLate;
    // What the application shows that the widgets do not tell (a
    // selection drawn by a list, say).
    std::function<QString()> extraState;
    // Called when a page surface is up again (to put the browser back
    // into the test's folder).
    std::function<void(const QString& surfaceName)> arrive;
    // Routes to step to and back from, to see a page afresh.
    QStringList neutralRoutes;
    // How long a press may take to show its effect on a loaded machine.
    int effectTimeoutMs = 20000;
};

} // namespace quorvanth::testing::walk
