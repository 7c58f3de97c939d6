/*
 * Brings a walked surface back on top after a press has led away from it, by comparing the live
 * layer count and route with what its Surface record holds. bringUp() closes what lies above and,
 * where that is not enough, climbs the parent chain and presses the recorded opener again. It
 * writes what it reaches back into the record, `layer` for a dialog or menu and `pages` for a
 * page, so the record has to be read after the call. freshen() and cycle() combine closing with
 * bringUp(). The properties walkTyped and walkChosen, kept on the widgets themselves, tell
 * typeFields() what is already done.
 */
#include "walk/surface_navigator.h"

#include "walk/control_finder.h"
#include "walk/control_presser.h"
#include "walk/crash_journal.h"
#include "walk/screen_reader.h"
#include "walk/walk_journal.h"
#include "walk/widget_gestures.h"

#include "core/layout/overlay_host.h"
#include "core/router/router.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <optional>

namespace quorvanth::testing::walk {

SurfaceNavigator::SurfaceNavigator(const WalkSetup& setup, ScreenReader& screen, const ControlFinder& finder,
                                   const ControlPresser& presser, WalkJournal& journal)
    : m_setup(setup), m_screen(screen), m_finder(finder), m_presser(presser), m_journal(journal)
{
}

QWidget* SurfaceNavigator::rootOf(const Surface& s) const
{
    // A page is walked through the whole window. For a layer the result is null once its widget is
    // destroyed, because `layer` is a QPointer.
    return s.layerIndex == 0 ? m_setup.window : s.layer.data();
}

bool SurfaceNavigator::isUp(const Surface& s) const
{
    // The count has to match exactly: a page under an open menu is not up, though its route is
    // unchanged.
    if (m_screen.layerCount() != s.layerIndex)
        return false;
    if (s.layerIndex == 0)
        return m_screen.pageKeys() == s.pages;
    // Another dialog can stand at the same depth, so the widget itself is compared as well as the
    // count.
    return s.layer && s.layer->isVisible() && m_screen.topLayer() == s.layer;
}

bool SurfaceNavigator::closeTop(bool asUser)
{
    QWidget* top = m_screen.topLayer();
    if (!top || top == m_setup.window)
        return false;
    const int before = m_screen.layerCount();
    // The layer count is tested first, so settle() is only reached once something has gone.
    auto closed = [&] { return m_screen.layerCount() < before && m_screen.settle(); };
    // A file dialog is rejected in code whatever `asUser` says, which ends it with no file chosen.
    if (auto* dialog = qobject_cast<QFileDialog*>(top)) {
        dialog->reject();
        return QTest::qWaitFor(closed, m_setup.effectTimeoutMs);
    }
    if (asUser) {
        QWidget* focus = QApplication::focusWidget();
        // The key goes to the focused widget only if that lies inside `top`. isAncestorOf() is
        // false for `top` itself, which then gets the key as the fallback.
        QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, Qt::Key_Escape);
        if (QTest::qWaitFor([&] { return m_screen.layerCount() < before; }, 2000) && m_screen.settle())
            return true;
        // No Escape: its own close or cancel button.
        for (const Control& c : m_finder.discover(top)) {
            const QString id = c.id.toLower();
            // The id is matched by part of its lower-case text, and only the first match is
            // pressed. If that does not close the layer, the loop ends and the direct close below
            // takes over.
            if (c.kind == Control::Kind::widget && (id.contains("close") || id.contains("cancel"))) {
                m_presser.activate(c);
                if (QTest::qWaitFor(closed, m_setup.effectTimeoutMs))
                    return true;
                break;
            }
        }
    }
    // Each kind of layer has its own way out. The overlay host is asked only when its top content
    // is this very widget, otherwise dismissTop() would take away something else.
    if (auto* menu = qobject_cast<QMenu*>(top))
        menu->close();
    else if (OverlayHost* host = OverlayHost::of(m_setup.window);
             host && host->depth() > 0 && host->topContent() == top)
        host->dismissTop();
    else
        top->close();
    return QTest::qWaitFor(closed, m_setup.effectTimeoutMs);
}

void SurfaceNavigator::closeLayersAbove(int count)
{
    // Ends after ten layers at the latest, in case closing one keeps bringing up another. With
    // `count` 1 and three layers open, two rounds run and the lowest layer stays.
    for (int guard = 0; m_screen.layerCount() > count && guard < 10; ++guard) {
        if (!closeTop(true)) {
            m_journal.fail(QStringLiteral("cannot close ") + m_screen.surfaceName(m_screen.topLayer()));
            return;
        }
    }
}

void SurfaceNavigator::restoreRoute(Surface& s)
{
    const QStringList& pages = s.pages;
    if (m_screen.pageKeys() == pages || pages.isEmpty())
        return;
    const QStringList now = m_screen.pageKeys();
    // Popping helps only if the wanted pages are the lower part of the current ones: from [a, b,
    // c] to [a, b] is one pop, while from [a, x, c] the route has to be set directly.
    if (now.size() > pages.size() && now.mid(0, pages.size()) == pages) {
        while (m_screen.pageKeys().size() > pages.size() && m_setup.router->canPop()) {
            m_setup.router->pop();
            m_screen.settle();
        }
    }
    if (m_screen.pageKeys() == pages)
        return;
    m_setup.router->go(pages.last());
    m_screen.settle();
    // Gone to directly, the page has a shorter way back than the one it
    // was first reached by; it is the same page.
    const QStringList reached = m_screen.pageKeys();
    // The shorter list is stored because isUp() compares whole lists and would otherwise never
    // recognise the page. If another page was reached, the record stays as it was.
    if (!reached.isEmpty() && reached.last() == pages.last())
        s.pages = reached;
}

bool SurfaceNavigator::bringUp(Surface& s)
{
    if (s.layerIndex == 0) {
        closeLayersAbove(0);
        // A page with a parent is not routed to here: it is first tried through its opener below,
        // as a user would reach it.
        if (m_screen.pageKeys() != s.pages && !s.parent)
            restoreRoute(s);
        if (m_screen.pageKeys() == s.pages) {
            // The hook runs before the final isUp(), so the result takes in whatever the hook did
            // to the route or the layers.
            if (m_setup.arrive)
                m_setup.arrive(s.name);
            return isUp(s);
        }
        if (!s.parent)
            return false;
    } else if (isUp(s)) {
        return true;
    } else if (s.layer && s.layer->isVisible() && m_screen.layerCount() > s.layerIndex) {
        // Close what lies above the surface.
        closeLayersAbove(s.layerIndex);
        if (isUp(s))
            return true;
    }
    // Open it again from its parent, as the user did; a page whose parent
    // is gone (a set-up page shown once) is gone to directly.
    if (!s.parent)
        return false;
    // The recursion ends at a surface without a parent. If the parent cannot be had, a page can
    // still be reached by its route, but a layer has none.
    if (!bringUp(*s.parent)) {
        if (s.layerIndex != 0)
            return false;
        closeLayersAbove(0);
        restoreRoute(s);
        return isUp(s);
    }
    // What the last press started (a folder listed again after a rename)
    // is over first: the opener is looked for among the rows it left.
    (void)QTest::qWaitFor([&] { return !m_screen.isBusy(); }, m_setup.effectTimeoutMs);
    // Read only now, since bringing up the parent may have given its record a new widget.
    QWidget* parentRoot = s.parent->layerIndex == 0 ? m_setup.window : s.parent->layer.data();
    // A list that rebuilt its rows between finding the opener and pressing
    // it (a refresh on a timer) took the opener along: it is found anew.
    std::optional<Control> opener;
    // Taken before the press: the wait for a page below needs the old route to tell that it moved.
    const QStringList pagesBefore = m_screen.pageKeys();
    auto findOpener = [&] {
        // Cleared first, so a failed search never leaves a control from an earlier attempt to be
        // pressed.
        opener.reset();
        for (const Control& c : m_finder.discover(parentRoot)) {
            if (c.id == s.openerId) {
                opener = c;
                break;
            }
        }
        return opener.has_value();
    };
    // An opener that is off while what it opened winds down (a file
    // picker's button until its dialog's answer is taken) is waited for.
    auto offForNow = [&] {
        for (QWidget* w : parentRoot->findChildren<QWidget*>()) {
            if (w->isVisible() && !w->isEnabled() && ControlFinder::controlId(w) == s.openerId)
                return true;
        }
        return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Only an opener that is there but disabled is worth the full timeout; one that is missing
        // ends the attempts at once.
        if (!findOpener() && parentRoot && offForNow())
            (void)QTest::qWaitFor(findOpener, m_setup.effectTimeoutMs);
        CrashJournal::setStep(s.name + QStringLiteral(" (opened again)"));
        // A successful press ends the loop, and so does a missing opener. After three failed
        // presses `opener` is still set, so the waits below decide the outcome.
        if (!opener || m_presser.activate(*opener))
            break;
        QCoreApplication::processEvents();
    }
    if (opener) {
        if (s.layerIndex == 0) {
            const bool moved = QTest::qWaitFor(
                [&] {
                    return m_screen.pageKeys() != pagesBefore && m_screen.layerCount() == 0 &&
                           m_screen.settle();
                },
                m_setup.effectTimeoutMs);
            // The name is compared and not the page list, as the same page may now be reached over
            // a different stack; the new list is then stored.
            if (!moved || m_screen.surfaceName(m_setup.window) != s.name)
                return false;
            s.pages = m_screen.pageKeys();
            if (m_setup.arrive)
                m_setup.arrive(s.name);
            return true;
        }
        const bool opened = QTest::qWaitFor(
            [&] {
                // The depth alone is not enough: the top layer must also differ from the parent's,
                // and the screen must have settled.
                return m_screen.layerCount() == s.layerIndex && m_screen.topLayer() != s.parent->layer &&
                       m_screen.settle();
            },
            m_setup.effectTimeoutMs);
        if (!opened) {
            m_journal.note(s.name + QStringLiteral(": pressing ") + s.openerId +
                           QStringLiteral(" again opened nothing (%1 layers, on top %2)")
                               .arg(m_screen.layerCount())
                               .arg(m_screen.surfaceName(m_screen.topLayer())));
            return false;
        }
        // Lets events queued during the opening run first, so the widget recorded is the one on
        // top after them.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        s.layer = m_screen.topLayer();
        return true;
    }
    m_journal.note(s.name + QStringLiteral(": its opener ") + s.openerId + QStringLiteral(" is not on ") +
                   s.parent->name);
    if (s.layerIndex == 0) {
        restoreRoute(s);
        return isUp(s);
    }
    return false;
}

bool SurfaceNavigator::freshen(const std::shared_ptr<Surface>& s)
{
    // What the surface's earlier controls left behind goes with it: it is
    // left, and opened anew (its fields typed again).
    for (QLineEdit* edit : m_setup.window->findChildren<QLineEdit*>())
        edit->setProperty("walkTyped", false);
    // Cleared before the surface is left: a widget that outlives the trip would keep its marks,
    // and typeFields() would pass over it.
    for (QAbstractButton* choice : m_setup.window->findChildren<QAbstractButton*>())
        choice->setProperty("walkChosen", false);
    if (s->layerIndex > 0) {
        // One less than its own index, so the surface itself closes too: index 2 leaves one layer
        // standing.
        closeLayersAbove(s->layerIndex - 1);
    } else if (s->parent) {
        if (!bringUp(*s->parent))
            return false;
    } else {
        closeLayersAbove(0);
        const QString here = m_screen.location();
        for (const QString& away : m_setup.neutralRoutes) {
            if (away == here)
                continue;
            m_setup.router->go(away);
            m_screen.settle();
            // The first route that really changes the location will do; the page is then left and
            // bringUp() has to return to it.
            if (m_screen.location() != here)
                break;
        }
    }
    if (!bringUp(*s))
        return false;
    // The root is looked up after bringUp(), which may have replaced the layer. Typing can end
    // with Enter and lead elsewhere, hence the isUp() that follows.
    typeFields(s->layerIndex == 0 ? m_setup.window : s->layer.data());
    return isUp(*s);
}

void SurfaceNavigator::typeFields(QWidget* root)
{
    // The choices first: they decide which fields show.
    for (const QString& name : m_setup.chooseFirst) {
        for (QAbstractButton* choice : root->findChildren<QAbstractButton*>(name)) {
            if (!choice->isVisible() || !choice->isEnabled() || choice->property("walkChosen").toBool())
                continue;
            // Once per surface opened: the walk presses it again later.
            choice->setProperty("walkChosen", true);
            // Already marked as made at this point: clicking a checked button could switch it off
            // again.
            if (choice->isChecked())
                continue;
            CrashJournal::setStep(m_screen.surfaceName(root) + '/' + name + QStringLiteral(" (choosing)"));
            scrollIntoView(choice);
            clickAt(choice, choice->rect().center(), Qt::LeftButton, false);
            QCoreApplication::processEvents();
        }
    }
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly() || !edit->text().isEmpty())
            continue;
        QString name = edit->objectName();
        // Climbs from the field to the nearest ancestor whose name has a text, so an unnamed field
        // inside a named wrapper is found. The field's own name wins; if nothing matches, the
        // lookup below fails and the field is skipped.
        for (QWidget* p = edit->parentWidget(); p && !m_setup.typeInto.contains(name); p = p->parentWidget())
            name = p->objectName();
        const auto text = m_setup.typeInto.constFind(name);
        if (text == m_setup.typeInto.cend())
            continue;
        const QString key = m_screen.surfaceName(root) + '/' + name;
        // Once per field: a dialog opened again gets it typed again.
        if (edit->property("walkTyped").toBool())
            continue;
        edit->setProperty("walkTyped", true);
        CrashJournal::setStep(key + QStringLiteral(" (typing)"));
        scrollIntoView(edit);
        clickAt(edit, edit->rect().center(), Qt::LeftButton, false);
        QString typed = *text;
        // "abc\n" types abc and then presses Enter; the line break itself is never typed.
        const bool enter = typed.endsWith('\n');
        if (enter)
            typed.chop(1);
        QTest::keyClicks(edit, typed);
        if (enter) {
            // Taken after the typing, so that the typed text does not pass for an effect of Enter.
            // Calls already open are marked before the key for the same reason: isBusy() is to
            // count only what Enter started.
            const QString before = m_screen.fingerprint();
            m_screen.markCallsOpen();
            QTest::keyClick(edit, Qt::Key_Return);
            if (!QTest::qWaitFor(
                    [&] {
                        return !m_screen.isBusy() && ScreenReader::differs(before, m_screen.fingerprint());
                    },
                    m_setup.effectTimeoutMs))
                m_journal.fail(key + QStringLiteral(": Enter showed nothing"));
        }
    }
}

void SurfaceNavigator::cycle(const std::shared_ptr<Surface>& child)
{
    for (int round = 1; round <= 3; ++round) {
        CrashJournal::setStep(child->name + QStringLiteral(" (closing, round %1)").arg(round));
        // closeTop() takes whatever is on top, so `child` must be there on entry; each successful
        // bringUp() restores that for the next round. A full run counts six presses, two a round.
        if (!closeTop(true)) {
            m_journal.fail(child->name + QStringLiteral(": does not close"));
            return;
        }
        m_journal.countPress();
        if (!bringUp(*child)) {
            m_journal.fail(child->name + QStringLiteral(": does not open again (round %1)").arg(round));
            return;
        }
        m_journal.countPress();
    }
    m_journal.note(child->name + QStringLiteral(": closed and opened again three times"));
}

} // namespace quorvanth::testing::walk
