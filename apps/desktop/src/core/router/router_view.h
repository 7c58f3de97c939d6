#pragma once

#include "core/router/page_transition.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

class QPropertyAnimation;
class QStackedLayout;

namespace quorvanth {

class Router;

// Shows the router's top page and animates the change between pages. Pages
// are kept by key: a page that stays in the stack is never rebuilt, and the
// pages below the top live on hidden so going back shows them as they were.
//
// A page new on top comes in with its route's transition; when the top page
// leaves (pop, or a go to a page already below), it goes out with its own
// transition reversed. A navigation during a transition first finishes it.
class RouterView : public QWidget
{
    Q_OBJECT
public:
    explicit RouterView(Router* router, QWidget* parent = nullptr);
    ~RouterView() override;

    // Zero shows every change at once.
    void setTransitionDuration(std::chrono::milliseconds duration) { m_duration = duration; }
    std::chrono::milliseconds transitionDuration() const { return m_duration; }

    QWidget* currentPage() const;
    // The live widget of the page with `key` (see RoutePage), or null.
    QWidget* page(const QString& key) const;

    bool isTransitionRunning() const { return !m_animation.isNull(); }
    // Puts the running transition in its end state at once.
    void finishTransition();

private:
    struct Entry
    {
        QString key;
        QPointer<QWidget> widget;
        PageTransition transition = PageTransition::none;
    };

    void sync();
    void syncOnce();
    void animate(QWidget* widget, PageTransition transition, bool entering, std::function<void()> done);
    void completeTransition();
    void settle();
    void discard(const QList<QPointer<QWidget>>& widgets);

    QPointer<Router> m_router;
    QStackedLayout* m_layout;
    QList<Entry> m_entries;
    QPointer<QPropertyAnimation> m_animation;
    std::function<void()> m_afterTransition;
    std::chrono::milliseconds m_duration = defaultTransitionDuration;
    bool m_syncing = false;
    bool m_syncAgain = false;
};

} // namespace quorvanth
