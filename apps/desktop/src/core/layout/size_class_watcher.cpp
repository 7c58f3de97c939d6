#include "core/layout/size_class_watcher.h"

#include "core/layout/adaptive_context.h"

#include <QEvent>
#include <QWidget>

namespace quorvanth {

SizeClassWatcher::SizeClassWatcher(QWidget* widget, bool compact)
    : QObject(widget), m_widget(widget), m_compact(compact)
{
    widget->installEventFilter(this);
    attach();
}

bool SizeClassWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        attach();
    else if (watched == m_window && event->type() == QEvent::Resize)
        // A tree built apart and put into a window later: follow the window.
        m_window->isWindow() ? check() : attach();
    return QObject::eventFilter(watched, event);
}

void SizeClassWatcher::attach()
{
    QWidget* window = m_widget->window();
    // Alone, the widget is its own window and says nothing of the layout.
    if (window == m_widget)
        return;
    if (window != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_window->installEventFilter(this);
    }
    check();
}

void SizeClassWatcher::check()
{
    if (!m_window)
        return;
    Q_EMIT windowResized(m_window->size());
    const bool compact = AdaptiveContext::sizeClass(m_window->width()) == WindowSizeClass::compact;
    if (compact == m_compact)
        return;
    m_compact = compact;
    Q_EMIT compactChanged(compact);
}

} // namespace quorvanth
