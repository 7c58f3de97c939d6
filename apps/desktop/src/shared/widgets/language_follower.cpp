/*
 * Runs a callback when a widget gets a language change, either at once through an event filter or
 * once per burst through a zero-delay timer.
 */
#include "shared/widgets/language_follower.h"

#include <QEvent>
#include <QTimer>

#include <memory>

namespace quorvanth {

LanguageFollower::LanguageFollower(QWidget* widget, std::function<void()> apply)
    : QObject(widget), m_apply(std::move(apply))
{
    widget->installEventFilter(this);
}

bool LanguageFollower::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::LanguageChange && m_apply)
        m_apply();
    // Returning false lets the widget handle the event as well.
    return false;
}

void rebuildOnLanguageChange(QWidget* widget, std::function<void()> rebuild)
{
    auto queued = std::make_shared<bool>(false);
    new LanguageFollower(widget, [widget, queued, rebuild = std::move(rebuild)] {
        if (*queued)
            return;
        *queued = true;
        // With the widget as context, a rebuild still waiting is dropped when the widget is
        // destroyed.
        QTimer::singleShot(0, widget, [queued, rebuild] {
            *queued = false;
            // The flag is already clear here, so a change that arrives during the rebuild queues
            // another.
            rebuild();
        });
    });
}

} // namespace quorvanth
