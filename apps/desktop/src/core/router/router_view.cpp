/*
 * Mirrors the router's pages as stacked widgets. A pagesChanged signal leads through sync() to
 * syncOnce(), which keeps widgets whose key remains, builds the others and picks either the new
 * top page's way in or the old one's way out. animate() stores the clean-up in m_afterTransition,
 * and completeTransition() runs it, whether the animation ended by itself or finishTransition()
 * cut it short. The clean-up discards the pages that left and lets settle() leave just the top one
 * visible.
 */
#include "core/router/router_view.h"

#include "core/router/router.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPropertyAnimation>
#include <QStackedLayout>

#include <algorithm>
#include <utility>

namespace quorvanth {

namespace {

QEasingCurve easeInOut()
{
    // The classic ease-in-out cubic Bézier (0.42, 0, 0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

RouterView::RouterView(Router* router, QWidget* parent)
    : QWidget(parent), m_router(router), m_layout(new QStackedLayout(this))
{
    // All pages share the area; which ones are visible is decided here, so a
    // page below can show through while the one above it moves or fades.
    m_layout->setStackingMode(QStackedLayout::StackAll);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_router) {
        connect(m_router, &Router::pagesChanged, this, &RouterView::sync);
        // The router may have set its pages before the connection was made.
        sync();
    }
}

RouterView::~RouterView() = default;

QWidget* RouterView::currentPage() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.constLast().widget.data();
}

QWidget* RouterView::page(const QString& key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.key == key)
            return entry.widget;
    }
    return nullptr;
}

void RouterView::sync()
{
    // A page builder or a transition may navigate again; that change is
    // applied after the current one instead of inside it.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        syncOnce();
    } while (m_syncAgain);
    m_syncing = false;
}

void RouterView::syncOnce()
{
    if (!m_router)
        return;
    // Must come first: its clean-up discards the pages the last change removed, and a second
    // animation would overwrite m_animation and that callback.
    finishTransition();

    const QList<Entry> previous = m_entries;
    QHash<QString, Entry> kept;
    for (const Entry& entry : previous) {
        // A page whose widget was destroyed elsewhere is not kept, so it is built anew below.
        if (entry.widget)
            kept.insert(entry.key, entry);
    }

    QList<Entry> next;
    for (const RoutePage& page : m_router->pages()) {
        if (kept.contains(page.key)) {
            // Taking the entry out means that what remains in kept after the loop has left the
            // stack.
            next.append(kept.take(page.key));
            continue;
        }
        QWidget* widget = page.builder ? page.builder(page.match) : nullptr;
        if (!widget)
            widget = new QWidget; // an empty page rather than a hole in the stack
        m_layout->addWidget(widget);
        // StackAll shows the pages it holds, so a new one is hidden until its transition or
        // settle() shows it.
        widget->hide();
        next.append({page.key, widget, page.transition});
    }
    QList<QPointer<QWidget>> removed;
    for (const Entry& entry : std::as_const(kept))
        removed.append(entry.widget);
    m_entries = next;

    const Entry* oldTop = previous.isEmpty() ? nullptr : &previous.constLast();
    // Nothing is animated on the first fill, when the old top widget is gone, or when the top key
    // is unchanged, as when just the pages below differ.
    if (m_entries.isEmpty() || !oldTop || !oldTop->widget || oldTop->key == m_entries.constLast().key) {
        discard(removed);
        settle();
        return;
    }

    m_layout->activate(); // new pages get their geometry before they move
    const Entry& top = m_entries.constLast();
    // The removed pages stay until the transition ends, since the one moving out may be among
    // them.
    auto done = [this, removed] {
        discard(removed);
        settle();
    };
    // Going back from "/servers/add" to the "/servers" below it, the new top was already there, so
    // the old page leaves above it; the other way round, "/servers/add" enters.
    const bool topWasBelow = std::any_of(previous.cbegin(), previous.cend(),
                                         [&top](const Entry& entry) { return entry.key == top.key; });
    if (topWasBelow) {
        top.widget->show();
        oldTop->widget->raise();
        animate(oldTop->widget, oldTop->transition, false, done);
    } else {
        animate(top.widget, top.transition, true, done);
    }
}

void RouterView::animate(QWidget* widget, PageTransition transition, bool entering,
                         std::function<void()> done)
{
    if (transition == PageTransition::none || m_duration.count() <= 0) {
        done();
        return;
    }

    QPointer<QWidget> target(widget);
    QPropertyAnimation* animation = nullptr;
    if (transition == PageTransition::fade) {
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(entering ? 0.0 : 1.0);
        widget->setGraphicsEffect(effect);
        animation = new QPropertyAnimation(effect, "opacity", this);
        animation->setStartValue(entering ? 0.0 : 1.0);
        animation->setEndValue(entering ? 1.0 : 0.0);
    } else {
        const QPoint offstage(width(), 0);
        // Placed before show(), so the page does not appear at rest first; with a width of 800 it
        // enters from x 800 to 0.
        widget->move(entering ? offstage : QPoint(0, 0));
        animation = new QPropertyAnimation(widget, "pos", this);
        animation->setStartValue(entering ? offstage : QPoint(0, 0));
        animation->setEndValue(entering ? QPoint(0, 0) : offstage);
    }
    widget->show();
    widget->raise();

    animation->setDuration(int(m_duration.count()));
    animation->setEasingCurve(easeInOut());
    m_animation = animation;
    m_afterTransition = [target, done = std::move(done)] {
        if (target) {
            // The effect costs a render pass per frame; a page at rest has none.
            target->setGraphicsEffect(nullptr);
            target->move(0, 0);
        }
        done();
    };
    connect(animation, &QAbstractAnimation::finished, this, &RouterView::completeTransition);
    animation->start();
}

void RouterView::finishTransition()
{
    if (!m_animation)
        return;
    // Reaching the end can emit finished and run completeTransition() from here; the call below
    // then returns at its null check.
    m_animation->setCurrentTime(m_animation->totalDuration());
    completeTransition();
}

void RouterView::completeTransition()
{
    if (!m_animation)
        return;
    QPropertyAnimation* animation = m_animation;
    m_animation = nullptr;
    // Disconnected first, so that stop() cannot lead back into this method.
    animation->disconnect(this);
    animation->stop();
    animation->deleteLater();
    // The member is emptied before the callback runs, so a change the callback sets off does not
    // find it again.
    std::exchange(m_afterTransition, {})();
}

void RouterView::settle()
{
    QWidget* top = currentPage();
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.widget && entry.widget != top)
            entry.widget->hide();
    }
    if (!top)
        return;
    m_layout->setCurrentWidget(top);
    top->show();
    top->raise();
}

void RouterView::discard(const QList<QPointer<QWidget>>& widgets)
{
    for (const QPointer<QWidget>& widget : widgets) {
        if (!widget)
            continue;
        widget->hide();
        m_layout->removeWidget(widget);
        // Later: the page may be the one whose click handler navigated away.
        widget->deleteLater();
    }
}

} // namespace quorvanth
