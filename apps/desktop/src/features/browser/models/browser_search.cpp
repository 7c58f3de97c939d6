/*
 * Holds whether the search is shown and its query, and emits changed only on a real difference;
 * close resets both under a single signal.
 */
#include "features/browser/models/browser_search.h"

namespace quorvanth {

void BrowserSearch::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT changed();
}

void BrowserSearch::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT changed();
}

void BrowserSearch::close()
{
    if (!m_active && m_query.isEmpty())
        return;
    m_active = false;
    m_query.clear();
    Q_EMIT changed();
}

} // namespace quorvanth
