/*
 * Places action widgets by hand, without a QLayout, against the right edge. The split into rows is
 * worked out afresh from the width, both when the height is asked for and when a resize places the
 * actions, so the two agree. Every measure goes through one size function, which lets a fixed
 * action height replace the widgets' own hints.
 */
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
    // Gaps lie only between actions: widths 100, 80 and 60 give 240 + 16 = 256. The clamp keeps an
    // empty bar at 0 instead of -8.
    return width + kSpacing * std::max<int>(0, int(m_actions.size()) - 1);
}

bool QVActionBar::fitsInRow(int width) const
{
    return rowWidth() <= width;
}

QList<QList<QWidget*>> QVActionBar::rowsAt(int width) const
{
    QList<QList<QWidget*>> rows;
    if (fitsInRow(width)) {
        rows.append(m_actions);
        return rows;
    }
    int used = 0;
    for (QWidget* action : m_actions) {
        const int w = actionSize(action).width();
        // Widths 100, 80 and 60 at 200: the second fits at 188, the third would reach 256 and
        // opens a new row. The isEmpty() test opens the first row, so last() below has one to
        // return.
        if (m_mayStack || rows.isEmpty() || used + kSpacing + w > width) {
            rows.append({action});
            used = w;
        } else {
            rows.last().append(action);
            used += kSpacing + w;
        }
    }
    return rows;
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
    int width = 0;
    for (const QWidget* action : m_actions)
        width = std::max(width, actionSize(action).width());
    // As narrow as the widest action, which may take several rows, so the height is asked for at
    // that width.
    return {width, heightForWidth(width)};
}

int QVActionBar::heightForWidth(int width) const
{
    int height = 0;
    for (const QList<QWidget*>& row : rowsAt(width)) {
        int rowHeight = 0;
        for (const QWidget* action : row)
            rowHeight = std::max(rowHeight, actionSize(action).height());
        height += (height > 0 ? kSpacing : 0) + rowHeight;
    }
    return height;
}

void QVActionBar::resizeEvent(QResizeEvent*)
{
    int y = 0;
    for (const QList<QWidget*>& row : rowsAt(width())) {
        int rowHeight = 0;
        for (const QWidget* action : row)
            rowHeight = std::max(rowHeight, actionSize(action).height());
        int x = width();
        // Placed from the last action leftwards, so the last one touches the right edge while the
        // order still reads from left to right.
        for (auto it = row.crbegin(); it != row.crend(); ++it) {
            const QSize s = actionSize(*it);
            // An action wider than the bar is cut to the bar's width.
            const int w = std::min(s.width(), width());
            x -= w;
            (*it)->setGeometry(x, y + (rowHeight - s.height()) / 2, w, s.height());
            x -= kSpacing;
        }
        y += rowHeight + kSpacing;
    }
}

} // namespace quorvanth
