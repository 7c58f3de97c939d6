#include "features/browser/models/browser_listing.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace quorvanth {

void BrowserListing::setEntries(QList<FileItemModel> entries)
{
    m_entries = std::move(entries);
    m_lowerNames.clear();
    m_lowerNames.reserve(size_t(m_entries.size()));
    for (const FileItemModel& entry : m_entries)
        m_lowerNames.push_back(entry.name.toLower());
    m_sorted.resize(size_t(m_entries.size()));
    std::iota(m_sorted.begin(), m_sorted.end(), 0);
    resort();
}

void BrowserListing::setSort(BrowserSort sort)
{
    if (sort == m_sort)
        return;
    m_sort = sort;
    resort();
}

void BrowserListing::setShowHidden(bool show)
{
    if (show == m_showHidden)
        return;
    m_showHidden = show;
    refilter();
}

void BrowserListing::setQuery(const QString& query)
{
    const QString lower = query.toLower();
    if (lower == m_query)
        return;
    m_query = lower;
    refilter();
}

void BrowserListing::resort()
{
    const auto& entries = m_entries;
    const auto& names = m_lowerNames;
    const BrowserSort sort = m_sort;
    auto byColumn = [&](int a, int b) -> int {
        switch (sort.column) {
        case BrowserSortColumn::name:
            return 0;
        case BrowserSortColumn::size: {
            // Unknown sizes (folders, some servers) count as smallest.
            const qint64 x = entries[a].size.value_or(-1), y = entries[b].size.value_or(-1);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case BrowserSortColumn::modified: {
            const qint64 x = entries[a].modifiedAt ? entries[a].modifiedAt->microsecondsSinceEpoch() : LLONG_MIN;
            const qint64 y = entries[b].modifiedAt ? entries[b].modifiedAt->microsecondsSinceEpoch() : LLONG_MIN;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        }
        return 0;
    };
    auto less = [&](int a, int b) {
        const bool folderA = entries[a].type == FileItemType::directory;
        const bool folderB = entries[b].type == FileItemType::directory;
        if (folderA != folderB)
            return folderA;
        const int order = byColumn(a, b);
        if (order != 0)
            return sort.ascending ? order < 0 : order > 0;
        // Equal sizes or times stay in name order whichever way the column runs.
        const int byName = names[size_t(a)].compare(names[size_t(b)]);
        if (byName != 0)
            return (sort.ascending || sort.column != BrowserSortColumn::name) ? byName < 0 : byName > 0;
        return a < b;
    };
    std::sort(m_sorted.begin(), m_sorted.end(), less);
    refilter();
}

void BrowserListing::refilter()
{
    m_visible.clear();
    m_visible.reserve(m_sorted.size());
    for (const int index : m_sorted) {
        if (!m_showHidden && m_entries[index].isHidden)
            continue;
        if (!m_query.isEmpty() && !m_lowerNames[size_t(index)].contains(m_query))
            continue;
        m_visible.push_back(index);
    }
}

QList<QVFileItemData> BrowserListing::rows() const
{
    QList<QVFileItemData> rows;
    rows.reserve(qsizetype(m_visible.size()));
    for (const int index : m_visible)
        rows << toDisplayRow(m_entries[index]);
    return rows;
}

const FileItemModel* BrowserListing::find(const QString& name) const
{
    for (const FileItemModel& entry : m_entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace quorvanth
