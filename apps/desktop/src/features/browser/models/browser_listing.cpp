/*
 * Turns a folder's entries into display rows in stages that feed one another: setEntries takes
 * sort keys and name ranks, resort orders the indices, and refilter drops hidden entries and
 * builds the rows. A change enters at the earliest stage it affects, so showing hidden entries
 * needs no new sort. The index vectors hold positions in m_entries and are rebuilt whenever that
 * list is replaced.
 */
#include "features/browser/models/browser_listing.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace quorvanth {

void BrowserListing::setEntries(QList<FileItemModel> entries)
{
    m_entries = std::move(entries);
    const size_t count = size_t(m_entries.size());
    m_lowerNames.clear();
    m_lowerNames.reserve(count);
    for (const FileItemModel& entry : m_entries)
        m_lowerNames.push_back(entry.name.toLower());
    // Names are compared once per listing; every later sort compares ranks.
    std::vector<int> byName(count);
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [this](int a, int b) {
        const int order = m_lowerNames[size_t(a)].compare(m_lowerNames[size_t(b)]);
        // std::sort is not stable, so the index decides between "README" and "readme", which are
        // equal in lower case.
        return order != 0 ? order < 0 : a < b;
    });
    m_keys.resize(count);
    for (size_t rank = 0; rank < count; ++rank) {
        const FileItemModel& entry = m_entries[byName[rank]];
        // This inverts the order: byName {2, 0, 1} gives entry 2 rank 0, entry 0 rank 1 and entry
        // 1 rank 2.
        SortKey& key = m_keys[size_t(byName[rank])];
        key.folder = entry.type == FileItemType::directory;
        // Unknown sizes and times (folders, some servers) count as smallest.
        key.size = entry.size.value_or(-1);
        key.modified = entry.modifiedAt ? entry.modifiedAt->microsecondsSinceEpoch() : LLONG_MIN;
        key.nameRank = int(rank);
    }
    m_sorted = std::move(byName);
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

void BrowserListing::resort()
{
    const std::vector<SortKey>& keys = m_keys;
    const BrowserSort sort = m_sort;
    auto column = [&](const SortKey& k) -> qint64 {
        switch (sort.column) {
        case BrowserSortColumn::size:
            return k.size;
        case BrowserSortColumn::modified:
            return k.modified;
        case BrowserSortColumn::name:
            break;
        }
        return k.nameRank;
    };
    auto less = [&](int a, int b) {
        const SortKey& x = keys[size_t(a)];
        const SortKey& y = keys[size_t(b)];
        // Decided before the direction is looked at, so folders lead in descending order too.
        if (x.folder != y.folder)
            return x.folder;
        const qint64 cx = column(x), cy = column(y);
        if (cx != cy)
            return sort.ascending ? cx < cy : cx > cy;
        // Equal sizes or times stay in name order whichever way the column runs.
        return x.nameRank < y.nameRank;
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
        m_visible.push_back(index);
    }
    // Rows are built from m_visible in the same order, so one row number serves both entryAt and
    // rowAt.
    m_rows.clear();
    m_rows.reserve(qsizetype(m_visible.size()));
    for (const int index : m_visible)
        m_rows << toDisplayRow(m_entries[index]);
}

const FileItemModel* BrowserListing::find(const QString& name) const
{
    for (const FileItemModel& entry : m_entries) {
        // Names match by exact case here, unlike in sorting. The pointer leads into m_entries and
        // must not be kept across setEntries.
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

} // namespace quorvanth
