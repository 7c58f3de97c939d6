/*
 * Keeps two stacks whose last elements are the next targets. backTarget and forwardTarget only
 * peek; wentBack and wentForward later pop the target from one stack and push the folder being
 * left onto the other.
 */
#include "features/browser/models/browse_history.h"

namespace quorvanth {

std::optional<QString> BrowseHistory::backTarget() const
{
    if (m_back.isEmpty())
        return std::nullopt;
    return m_back.last();
}

std::optional<QString> BrowseHistory::forwardTarget() const
{
    if (m_forward.isEmpty())
        return std::nullopt;
    return m_forward.last();
}

bool BrowseHistory::opened(const QString& from, const QString& to)
{
    if (from == to)
        return false;
    m_back << from;
    // After going back from B to A, opening C drops B, since forward steps belong to the branch
    // just left.
    m_forward.clear();
    return true;
}

void BrowseHistory::wentBack(const QString& target, const QString& from)
{
    // Another move may have changed the stack while the target was listed.
    if (!m_back.isEmpty() && m_back.last() == target)
        m_back.removeLast();
    m_forward << from;
}

void BrowseHistory::wentForward(const QString& target, const QString& from)
{
    if (!m_forward.isEmpty() && m_forward.last() == target)
        m_forward.removeLast();
    m_back << from;
}

void BrowseHistory::clear()
{
    m_back.clear();
    m_forward.clear();
}

} // namespace quorvanth
