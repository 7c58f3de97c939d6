#pragma once

// Presses every control a user can reach, one at a time, and checks that
// each did something a user could see. Controls are found by walking the
// widget tree of what is on top (the page, a dialog, a full-screen page, a
// menu): buttons, tappable rows and cards, anything showing the hand
// cursor, the entries of a menu, the rows of lists and the buttons drawn in
// transfer rows. After each press the walker waits until the application is
// quiet again and compares what the window shows (texts, states, places,
// the route, the dialogs, the clipboard, the files on either side) with
// what it showed before. Whatever opened is walked in turn; dialogs and
// full-screen pages are closed and opened again three times.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QMenu;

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
        widget,    // a click on the widget
        widgetMenu, // a right click on the widget
        action,    // a click on a menu entry
        rowClick,  // a click on a list row
        rowDouble, // a double click on a list row
        rowHold,   // a long press on a list row
        rowMenu,   // a right click on a list row
        rowButton, // a click on a button drawn in a transfer row
        key,       // a key press with the focus in `widget`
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

// The web pages and files the application asked the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void open(const QUrl&) { ++count; }
};

class ControlWalker
{
public:
    struct Setup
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

    explicit ControlWalker(Setup setup);
    ~ControlWalker();

    // Walks the page at `location` (reached with `router->go`) and all that
    // opens from it; routes reached on the way are walked afterwards.
    void walkRoute(const QString& location);
    // On the current page, presses `openerId` (one of the controls pressed
    // last), then opens and closes what it opened three times and walks it
    // like any other; leaves it open.
    bool openAndWalk(const QString& openerId);
    // Walks the routes found on the way that were not walked yet.
    void walkFoundRoutes();

    // What went wrong, one line each; empty when every control had an effect.
    const QStringList& failures() const { return m_failures; }
    // Every control pressed, with what it did.
    const QStringList& journal() const { return m_journal; }
    int pressedCount() const { return m_pressed; }

    // --- for the caller's own steps ---
    // The widget on top: a popup or dialog window, the top overlay, or the
    // current page.
    QWidget* topLayer() const;
    int layerCount() const;
    // The controls of `root` as the walker sees them.
    QList<Control> discover(QWidget* root) const;
    // Finds the control `id` on top and presses it; false when absent.
    bool pressById(const QString& id, const QString& why);
    // Presses `control` and waits for its effect; false (and a failure
    // recorded, when `judge`) when it had none.
    bool press(const Control& control, const QString& surface, bool judge = true);
    // Waits for the router and its page to settle.
    bool settle();
    // What the user sees, as text.
    QString fingerprint() const;
    QString location() const;
    // Names the step being run for the crash report.
    static void setStep(const QString& step);
    void fail(const QString& message);
    // Adds a line to the journal and prints it at once.
    void note(const QString& line);

private:
    struct Layer;
    struct Surface;

    void walkSurface(const std::shared_ptr<Surface>& surface, int depth);
    bool bringUp(const Surface& surface);
    bool isUp(const Surface& surface) const;
    void closeLayersAbove(int count);
    bool closeTop(bool asUser);
    void cycle(const std::shared_ptr<Surface>& child);
    void restoreRoute(const QStringList& pages);
    bool freshen(const std::shared_ptr<Surface>& surface);
    bool looksChosen(const QWidget* w) const;
    QStringList pageKeys() const;
    QString surfaceName(QWidget* layer) const;
    QString controlId(QWidget* w, QWidget* root) const;
    void typeFields(QWidget* root);
    bool isBusy() const;
    bool activate(const Control& control);
    bool isDeferred(const QString& id) const;
    bool isLate(const QString& id) const;

    Setup m_setup;
    QSet<QString> m_pressedIds;
    QSet<QString> m_walkedSurfaces;
    QList<std::shared_ptr<Surface>> m_routesFound;
    UrlRecorder m_urls;
        QStringList m_failures;
    QStringList m_journal;
    int m_pressed = 0;
    int m_basePorts = 0;
};

// Prints the step that was running when the process dies of a sanitizer
// report, an abort or a crash, so the failure names the control.
void installCrashJournal();

} // namespace quorvanth::testing::walk
