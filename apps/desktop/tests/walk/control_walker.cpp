/*
 * Presses controls one after another and judges each by comparing what was on screen before and
 * after. A walk brings its surface up, picks the next control not yet pressed, presses it and
 * looks at what came of it: a new layer is walked at once by recursion, while a new page is queued
 * until the current surface is done. The sets of pressed controls and walked surfaces are shared
 * by all walks of one walker, so a later route skips what an earlier one covered. The caller
 * drains the queue of pages with a call of its own.
 */
#include "walk/control_walker.h"

#include "walk/crash_journal.h"
#include "walk/widget_gestures.h"

#include "app/quorvanth_app.h"
#include "core/layout/title_bar.h"
#include "core/router/router.h"
#include "core/router/router_view.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <optional>

namespace quorvanth::testing::walk {

// Members are built in the order the class declares them, so the setup must stay declared ahead of
// the helpers that are given it, and the journal ahead of the navigator.
ControlWalker::ControlWalker(WalkSetup setup)
    : m_setup(std::move(setup)), m_screen(m_setup), m_finder(m_setup), m_presser(m_setup, m_screen),
      m_navigator(m_setup, m_screen, m_finder, m_presser, m_journal)
{
}

ControlWalker::~ControlWalker() = default;

void ControlWalker::setStep(const QString& step)
{
    CrashJournal::setStep(step);
}

bool ControlWalker::press(const Control& control, const QString& surface, bool judge)
{
    const QString step = surface + QStringLiteral(" :: ") + control.id;
    CrashJournal::setStep(step);
    parkPointer(m_setup.window);
    QTest::qWait(0);
    // A page that rebuilt its widgets since they were found (the path
    // strip after a listing) has the same control anew.
    // Bringing it into sight lets the page go on (a listing that arrives
    // rebuilds the strip once more): then it is found once more.
    Control current = control;
    // If several controls share the id, the last one found is taken. With no match the old, empty
    // widget stays, so the wait goes on.
    auto refind = [&] {
        for (const Control& again : m_finder.discover(m_screen.topLayer())) {
            if (again.id == control.id)
                current = again;
        }
        return !current.widget.isNull();
    };
    // Scrolling can itself make the page rebuild the widget, so each round finds it again and
    // scrolls again. After three rounds the press goes ahead, and activate reports a control that
    // is still missing.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!current.widget && current.kind == Control::Kind::widget)
            (void)QTest::qWaitFor(refind, m_setup.effectTimeoutMs);
        if (const QString covered = m_presser.bringIntoView(current); !covered.isEmpty())
            note(step + QStringLiteral(": ") + covered);
        if (current.widget || current.kind != Control::Kind::widget)
            break;
    }
    // Taken only after the control was scrolled into sight: scroll bar values and the widgets in
    // sight are part of the fingerprint, so the walker's own scrolling would otherwise pass for an
    // effect.
    const QString before = m_screen.fingerprint();
    const int layersBefore = m_screen.layerCount();
    const QWidget* topBefore = m_screen.topLayer();
    const QStringList pagesBefore = m_screen.pageKeys();
    const int spinnersBefore = m_screen.spinnersShown();
    // Sets the baseline for isBusy, which counts only calls and pool threads beyond it. It has to
    // come right before the press, or work started earlier would be taken for the press's own.
    m_screen.markCallsOpen();
    m_journal.countPress();
    if (!m_presser.activate(current)) {
        // A transfer that ended by itself takes its row's buttons along.
        if (control.kind == Control::Kind::rowButton) {
            // Returning true keeps walkSurface from looking for the button again on a fresh
            // surface.
            note(step + QStringLiteral(": gone before it was pressed (its transfer moved on)"));
            return true;
        }
        // Recorded even when `judge` is false, unlike a press without an effect.
        fail(step + QStringLiteral(": could not be pressed (it went away)"));
        return false;
    }
    auto moved = [&] {
        return m_screen.layerCount() != layersBefore || m_screen.topLayer() != topBefore ||
               m_screen.pageKeys() != pagesBefore;
    };
    auto settled = [&] {
        return !m_setup.router->isNavigating() && !m_setup.root->routerView()->isTransitionRunning();
    };
    // Controls listed as inert are pressed but not judged. Their work is still waited for, so that
    // it does not run into the next press.
    if (const auto inert = m_setup.inert.find(control.id); inert != m_setup.inert.end()) {
        (void)QTest::qWaitFor([&] { return !m_screen.isBusy(); }, m_setup.effectTimeoutMs);
        note(step + QStringLiteral(": inert (") + inert->second + ')');
        return true;
    }
    // A dialog, page, menu or route that opened or closed is an effect at
    // once; otherwise what is shown must differ once the work it started
    // is over.
    const bool done = QTest::qWaitFor(
        [&] {
            // Only navigation and its animation are waited for here; a page that just opened may
            // go on loading.
            if (moved())
                return settled();
            // A fingerprint taken during the work would show its passing state, such as a disabled
            // button, and count that as the effect.
            if (m_screen.isBusy())
                return false;
            parkPointer(m_setup.window);
            return ScreenReader::differs(before, m_screen.fingerprint());
        },
        m_setup.effectTimeoutMs);
    if (done && moved()) {
        // A menu runs its choice once it has gone (on a zero timer), and the
        // choice may ask the server first: let it start, then wait until
        // something new is on top or the work it started is over, so the
        // dialog it opens is there before anything is looked at.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        (void)QTest::qWaitFor(
            [&] {
                // When a menu closes over the bare window, the top is the window again, so only
                // the end of the work stops the wait. A dialog that comes up meets the first half
                // at once.
                const bool busy = m_screen.isBusy();
                QWidget* top = m_screen.topLayer();
                return (top != m_setup.window && top != topBefore) || !busy;
            },
            m_setup.effectTimeoutMs);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        m_screen.settle();
    }
    if (done) {
        QString what = moved() ? QStringLiteral(": opened or closed something") : QStringLiteral(": changed");
        if (!moved() && qEnvironmentVariableIsSet("QV_WALK_VERBOSE")) {
            const QStringList a = before.split('\n');
            const QStringList b = m_screen.fingerprint().split('\n');
            // Past the end, value() gives an empty string, so lists of unequal length can be
            // compared. Only the first differing line is noted.
            for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
                if (a.value(i) != b.value(i)) {
                    what += QStringLiteral(" [%1 -> %2]").arg(a.value(i).left(160), b.value(i).left(160));
                    break;
                }
            }
        }
        note(step + what);
        return true;
    }
    // The wait above does not compare while work is under way, so a timeout says nothing yet about
    // what is shown.
    if (ScreenReader::differs(before, m_screen.fingerprint())) {
        note(step + QStringLiteral(": changed, still busy"));
        return true;
    }
    // A spinner that came and went leaves no trace in the fingerprint, but the count of spinners
    // shown has changed.
    if (m_screen.spinnersShown() != spinnersBefore) {
        note(step + QStringLiteral(": showed its work under way, then ended as it was"));
        return true;
    }
    if (judge)
        fail(step + QStringLiteral(": nothing visible happened"));
    return false;
}

bool ControlWalker::isDeferred(const QString& id) const
{
    // Matches any part of the id. walkSurface passes the surface name along, so an entry can hold
    // back one control or a whole surface's controls.
    for (const QString& last : m_setup.pressedLast) {
        if (id.contains(last))
            return true;
    }
    return false;
}

bool ControlWalker::pressById(const QString& id, const QString& why)
{
    QStringList there;
    for (const Control& c : m_finder.discover(m_screen.topLayer())) {
        // The short form must follow a colon: `Save` finds `button:Save` but not
        // `button:AutoSave`. The first match wins.
        if (c.id == id || c.id.endsWith(':' + id))
            return press(c, why);
        there << c.id;
    }
    fail(why + QStringLiteral(": no control ") + id + QStringLiteral(" on ") +
         m_screen.surfaceName(m_screen.topLayer()) + QStringLiteral(" (there: ") +
         there.join(QStringLiteral(", ")) + ')');
    return false;
}

void ControlWalker::walkSurface(const std::shared_ptr<Surface>& s, int depth)
{
    // Entered before the walk starts, so a control that opens this same surface again does not
    // send the recursion round in circles.
    m_walkedSurfaces.insert(s->name);
    note(QStringLiteral("surface ") + s->name);
    // The controls seen last time, to tell a surface that is used up from
    // one that cannot be reached again.
    QStringList seen;
    // Each round picks one new control and finds all controls anew, since a press may have rebuilt
    // them. The limit stops a surface whose ids keep changing and so never run out.
    for (int guard = 0; guard < 400; ++guard) {
        if (!m_navigator.bringUp(*s)) {
            // A surface never seen cannot be used up, so failing to come up the first time is a
            // failure. Title bar buttons are stored under `window`, hence the second lookup with
            // the surface name swapped.
            bool usedUp = !seen.isEmpty();
            for (const QString& key : seen)
                usedUp = usedUp && (m_pressedIds.contains(key) || isDeferred(key) ||
                                    m_pressedIds.contains(QStringLiteral("window :: ") +
                                                          key.section(QStringLiteral(" :: "), 1)));
            if (usedUp) {
                note(s->name + QStringLiteral(": gone after its last control (as it should)"));
                return;
            }
            fail(s->name + QStringLiteral(": cannot be brought back to press its other controls"));
            return;
        }
        // Read again each round, because a reopened dialog is a new widget.
        QWidget* root = s->layerIndex == 0 ? m_setup.window : s->layer.data();
        m_navigator.typeFields(root);
        if (!m_navigator.isUp(*s))
            continue;
        std::optional<Control> next;
        QList<Control> candidates = m_finder.discover(root);
        const QString prefix = s->name + QStringLiteral(" :: ");
        // Actions first, on the surface as it opened; then the choices
        // (switches, segments, check boxes); then what changes most.
        auto rank = [&](const Control& c) {
            // The place in the list sets the order: two entries rank 2 and 3, after checkable
            // buttons at 1. Being tested first, this also holds back row controls that would
            // otherwise rank -1.
            for (int i = 0; i < m_setup.pressedLate.size(); ++i) {
                if ((prefix + c.id).contains(m_setup.pressedLate[i]))
                    return 2 + i;
            }
            // The rows before what acts on all of them (clear, collapse,
            // filter).
            if (c.kind != Control::Kind::widget && c.kind != Control::Kind::widgetMenu &&
                c.kind != Control::Kind::action && c.kind != Control::Kind::key)
                return -1;
            auto* button = qobject_cast<const QAbstractButton*>(c.widget.data());
            return button && button->isCheckable() ? 1 : 0;
        };
        // A stable sort keeps controls of equal rank in the order they were found.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const Control& a, const Control& b) { return rank(a) < rank(b); });
        // Added after the sort, so shortcuts come behind even the late controls.
        for (const auto& shortcut : m_setup.shortcuts.value(s->name)) {
            Control c;
            c.kind = Control::Kind::key;
            c.key = shortcut.key;
            c.modifiers = shortcut.modifiers;
            c.id = shortcut.id;
            c.prepare = shortcut.prepare;
            candidates << c;
        }
        seen.clear();
        for (const Control& c : candidates)
            seen << prefix + c.id;
        for (const Control& c : candidates) {
            // The window's own buttons are the same on every page.
            bool chrome = false;
            for (QWidget* p = c.widget; p && !chrome; p = p->parentWidget())
                chrome = qobject_cast<TitleBar*>(p) != nullptr;
            const QString key = (chrome ? QStringLiteral("window") : s->name) + QStringLiteral(" :: ") + c.id;
            if (m_pressedIds.contains(key) || isDeferred(prefix + c.id))
                continue;
            // Marked before the press, so a control that fails or closes its surface is not picked
            // again.
            m_pressedIds.insert(key);
            next = c;
            break;
        }
        if (!next)
            break;
        const int layersBefore = m_screen.layerCount();
        const QStringList pagesBefore = m_screen.pageKeys();
        // Must be read before the press, which may change the state or destroy the widget.
        const bool chosen = ScreenReader::looksChosen(next->widget);
        if (!press(*next, s->name, false)) {
            const QString step = s->name + QStringLiteral(" :: ") + next->id;
            if (chosen) {
                note(step + QStringLiteral(": already the chosen one"));
                continue;
            }
            // Judged on a fresh surface: what an earlier control left (an
            // error already shown, a setting already at its value) may hide
            // the effect.
            bool pressed = false;
            if (m_navigator.freshen(s)) {
                for (const Control& again :
                     m_finder.discover(s->layerIndex == 0 ? m_setup.window : s->layer.data())) {
                    if (again.id == next->id) {
                        // Set whatever the outcome: this press judges and records its own failure,
                        // so the one below is left for a control that was not found again.
                        pressed = true;
                        if (press(again, s->name + QStringLiteral(" (fresh)")))
                            note(step + QStringLiteral(": had an effect on a fresh surface"));
                        break;
                    }
                }
            }
            if (!pressed)
                fail(step +
                     QStringLiteral(": nothing visible happened (and it is gone from a fresh surface)"));
        }
        QWidget* top = m_screen.topLayer();
        // A dialog that replaces another counts as opened: one layer before, one after, but a
        // different widget on top. Closing this surface lowers the count, say from 2 to 1, and
        // does not count.
        const bool opened = m_screen.layerCount() > 0 && m_screen.layerCount() >= std::max(layersBefore, 1) &&
                            top != root && top != m_setup.window &&
                            (s->layerIndex == 0 || m_screen.layerCount() >= s->layerIndex);
        if (opened) {
            auto child = std::make_shared<Surface>();
            child->name = m_screen.surfaceName(top);
            child->layerIndex = m_screen.layerCount();
            child->layer = top;
            child->parent = s;
            child->openerId = next->id;
            child->pages = m_screen.pageKeys();
            // Surfaces are known by name, so a dialog with several openers is walked once.
            if (!m_walkedSurfaces.contains(child->name) && depth < 6) {
                // Menus open and close with every use; dialogs and pages
                // are opened and closed three times.
                if (!qobject_cast<QMenu*>(top))
                    m_navigator.cycle(child);
                walkSurface(child, depth + 1);
            }
        } else if (m_screen.pageKeys() != pagesBefore && m_screen.layerCount() == 0 && s->layerIndex == 0) {
            const QString name = m_screen.surfaceName(m_setup.window);
            bool known = m_walkedSurfaces.contains(name);
            // Queued pages are not in the walked set yet, so the queue is searched as well.
            for (const auto& found : m_routesFound)
                known = known || found->name == name;
            if (!known) {
                auto route = std::make_shared<Surface>();
                route->name = name;
                route->pages = m_screen.pageKeys();
                route->parent = s;
                route->openerId = next->id;
                m_routesFound << route;
            }
        }
        // Page surfaces carry no layer and skip this. For the others, whatever still lies above
        // would cover the controls left to press.
        if (m_screen.layerCount() > s->layerIndex && s->layer && s->layer->isVisible())
            m_navigator.closeLayersAbove(s->layerIndex);
    }
}

bool ControlWalker::openAndWalk(const QString& openerId)
{
    auto surface = std::make_shared<Surface>();
    surface->name = m_screen.surfaceName(m_setup.window);
    surface->pages = m_screen.pageKeys();
    std::optional<Control> opener;
    // Without a break the last match wins, unlike in pressById.
    for (const Control& c : m_finder.discover(m_setup.window)) {
        if (c.id == openerId || c.id.endsWith(':' + openerId))
            opener = c;
    }
    if (!opener) {
        fail(surface->name + QStringLiteral(": no control ") + openerId);
        return false;
    }
    if (!press(*opener, surface->name) || m_screen.layerCount() != 1) {
        fail(surface->name + QStringLiteral(" :: ") + opener->id + QStringLiteral(": opened nothing"));
        return false;
    }
    auto child = std::make_shared<Surface>();
    child->name = m_screen.surfaceName(m_screen.topLayer());
    child->layerIndex = 1;
    child->layer = m_screen.topLayer();
    child->parent = surface;
    child->openerId = opener->id;
    child->pages = m_screen.pageKeys();
    // The walked set is not asked here, so the surface is cycled even if it was walked before;
    // controls already pressed are still skipped.
    m_navigator.cycle(child);
    walkSurface(child, 1);
    // The walk may have closed it, and the caller expects it open.
    return m_navigator.bringUp(*child);
}

void ControlWalker::walkRoute(const QString& target)
{
    m_navigator.closeLayersAbove(0);
    if (location() != target) {
        m_setup.router->go(target);
        m_screen.settle();
    }
    // Locations that share a route name count as one page and are walked once.
    const QString name = m_screen.surfaceName(m_setup.window);
    if (m_walkedSurfaces.contains(name))
        return;
    auto surface = std::make_shared<Surface>();
    surface->name = name;
    surface->pages = m_screen.pageKeys();
    walkSurface(surface, 0);
    m_navigator.closeLayersAbove(0);
}

void ControlWalker::walkFoundRoutes()
{
    // Each walk may add further pages to the queue, so this runs until none are left.
    while (!m_routesFound.isEmpty()) {
        const std::shared_ptr<Surface> next = m_routesFound.takeFirst();
        if (m_walkedSurfaces.contains(next->name))
            continue;
        walkSurface(next, 0);
        m_navigator.closeLayersAbove(0);
    }
}

} // namespace quorvanth::testing::walk
