#include "shared/widgets/qv_action_bar.h"

namespace quorvanth {

namespace {
constexpr int kSpacing = 8;
}

QVActionBar::QVActionBar(QList<QWidget*> actions, std::optional<int> actionHeight, bool mayStack,
                         QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_actionHeight(actionHeight), m_mayStack(mayStack)
{
    for (QWidget* action : m_actions)
        action->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize QVActionBar::actionSize(const QWidget* action) const
{
    const QSize hint = action->sizeHint();
    return {hint.width(), m_actionHeight.value_or(hint.height())};
}

int QVActionBar::rowWidth() const
{
    int width = 0;
    for (const QWidget* action : m_actions)
        width += actionSize(action).width();
    return width + kSpacing * std::max<int>(0, int(m_actions.size()) - 1);
}

bool QVActionBar::fitsInRow(int width) const
{
    return !m_mayStack || rowWidth() <= width;
}

QSize QVActionBar::sizeHint() const
{
    int height = 0;
    for (const QWidget* action : m_actions)
        height = std::max(height, actionSize(action).height());
    return {rowWidth(), height};
}

QSize QVActionBar::minimumSizeHint() const
{
    if (!m_mayStack)
        return sizeHint();
    int width = 0;
    for (const QWidget* action : m_actions)
        width = std::max(width, actionSize(action).width());
    return {width, heightForWidth(width)};
}

int QVActionBar::heightForWidth(int width) const
{
    if (fitsInRow(width))
        return sizeHint().height();
    int height = 0;
    for (const QWidget* action : m_actions)
        height += actionSize(action).height();
    return height + kSpacing * std::max<int>(0, int(m_actions.size()) - 1);
}

void QVActionBar::resizeEvent(QResizeEvent*)
{
    if (fitsInRow(width())) {
        int x = width();
        for (auto it = m_actions.crbegin(); it != m_actions.crend(); ++it) {
            const QSize s = actionSize(*it);
            x -= s.width();
            (*it)->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
            x -= kSpacing;
        }
        return;
    }
    int y = 0;
    for (QWidget* action : m_actions) {
        const QSize s = actionSize(action);
        const int w = std::min(s.width(), width());
        action->setGeometry(width() - w, y, w, s.height());
        y += s.height() + kSpacing;
    }
}

} // namespace quorvanth
