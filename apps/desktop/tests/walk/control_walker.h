#pragma once

// Presses every control a user can reach, one at a time, and checks that
// each did something a user could see. Controls are found by walking the
// widget tree of what is on top (the page, a dialog, a full-screen page, a
// menu; see ControlFinder). After each press the walker waits until the
// application is quiet again and compares what the window shows (texts,
// states, places, the route, the dialogs, the clipboard, the files on
// either side; see ScreenReader) with what it showed before. Whatever
// opened is walked in turn; dialogs and full-screen pages are closed and
// opened again three times (see SurfaceNavigator).

#include "walk/control_finder.h"
#include "walk/control_presser.h"
#include "walk/screen_reader.h"
#include "walk/surface.h"
#include "walk/surface_navigator.h"
#include "walk/walk_journal.h"
#include "walk/walk_setup.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvanth::testing::walk {

class ControlWalker
{
public:
    using Setup = WalkSetup;

    explicit ControlWalker(WalkSetup setup);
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
    const QStringList& failures() const { return m_journal.failures(); }
    // Every control pressed, with what it did.
    const QStringList& journal() const { return m_journal.lines(); }
    int pressedCount() const { return m_journal.pressedCount(); }

    // --- for the caller's own steps ---
    QWidget* topLayer() const { return m_screen.topLayer(); }
    int layerCount() const { return m_screen.layerCount(); }
    QList<Control> discover(QWidget* root) const { return m_finder.discover(root); }
    // Finds the control `id` on top and presses it; false when absent.
    bool pressById(const QString& id, const QString& why);
    // Presses `control` and waits for its effect; false (and a failure
    // recorded, when `judge`) when it had none.
    bool press(const Control& control, const QString& surface, bool judge = true);
    bool settle() { return m_screen.settle(); }
    QString fingerprint() const { return m_screen.fingerprint(); }
    QString location() const { return m_screen.location(); }
    // Names the step being run for the crash report.
    static void setStep(const QString& step);
    void fail(const QString& message) { m_journal.fail(message); }
    void note(const QString& line) { m_journal.note(line); }

private:
    void walkSurface(const std::shared_ptr<Surface>& surface, int depth);
    bool isDeferred(const QString& id) const;

    WalkSetup m_setup;
    WalkJournal m_journal;
    ScreenReader m_screen;
    ControlFinder m_finder;
    ControlPresser m_presser;
    SurfaceNavigator m_navigator;
    QSet<QString> m_pressedIds;
    QSet<QString> m_walkedSurfaces;
    QList<std::shared_ptr<Surface>> m_routesFound;
};

} // namespace quorvanth::testing::walk
