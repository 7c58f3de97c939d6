#pragma once

#include "features/browser/models/file_item_model.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QList>
#include <QString>

#include <vector>

namespace quorvanth {

enum class BrowserSortColumn
{
    name,
    size,
    modified
};

struct BrowserSort
{
    BrowserSortColumn column = BrowserSortColumn::name;
    bool ascending = true;
    bool operator==(const BrowserSort&) const = default;
};

// The entries of the shown folder in display order: folders first, then by
// the sort column (ties by lower-cased name, then listing order), hidden
// entries left out (the screen's search narrows what it shows). Sort keys are taken
// once per listing, so a re-sort only compares numbers and prepared texts; the
// rows are made with the order, so a finished listing can be built away from
// the UI thread and handed over whole.
class BrowserListing
{
public:
    void setEntries(QList<FileItemModel> entries);
    void setSort(BrowserSort sort);
    void setShowHidden(bool show);

    const QList<FileItemModel>& entries() const { return m_entries; }
    const BrowserSort& sort() const { return m_sort; }
    bool showHidden() const { return m_showHidden; }

    int rowCount() const { return int(m_visible.size()); }
    // The entry shown at `row`.
    const FileItemModel& entryAt(int row) const { return m_entries[m_visible[size_t(row)]]; }
    const QVFileItemData& rowAt(int row) const { return m_rows.at(row); }
    const QList<QVFileItemData>& rows() const { return m_rows; }
    // The displayed entry of that name, or null.
    const FileItemModel* find(const QString& name) const;

private:
    void resort();
    void refilter();

    struct SortKey
    {
        bool folder = false;
        qint64 size = -1;
        qint64 modified = 0;
        int nameRank = 0; // position in name order, ties by listing order
    };

    QList<FileItemModel> m_entries;
    std::vector<QString> m_lowerNames;
    std::vector<SortKey> m_keys;
    std::vector<int> m_sorted;    // all entries in display order
    std::vector<int> m_visible;   // the shown subset of m_sorted
    QList<QVFileItemData> m_rows; // the display rows of m_visible
    BrowserSort m_sort;
    bool m_showHidden = true;
};

} // namespace quorvanth
