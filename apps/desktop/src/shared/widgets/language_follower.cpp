#include "shared/widgets/language_follower.h"

#include <QEvent>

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
    return false;
}

} // namespace quorvanth
