#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace quorvanth {

// A flat list model whose rows have a unique key. setRows() turns a new list
// into the smallest signals it can: removals and insertions where they
// happen, dataChanged for rows whose value changed, and a layout change only
// when surviving rows swap places. It never resets, so views keep their
// scroll position and only lay out or repaint what moved.
//
// `KeyOf` is a callable type: Key operator()(const Row&), where Key is any
// type QHash takes (a QString, a pair of a number and a QString, ...).
template <class Row, class KeyOf> class KeyedListModel : public QAbstractListModel
{
public:
    using Key = std::decay_t<decltype(KeyOf{}(std::declval<const Row&>()))>;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // Delegates paint from rowAt(); the display text is the key (for
    // accessibility and lookups).
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::DisplayRole)
            return {};
        return QVariant::fromValue(keyOf(m_rows[index.row()]));
    }
    const QList<Row>& rows() const { return m_rows; }
    const Row& rowAt(int row) const { return m_rows.at(row); }

    void setRows(QList<Row> next)
    {
        // Most updates keep every row in place (progress): skip the key maps.
        if (sameKeys(next)) {
            updateChanged(next);
            return;
        }
        removeMissing(next);
        reorderSurvivors(next);
        insertNew(next);
        updateChanged(next);
    }

private:
    static Key keyOf(const Row& row) { return KeyOf{}(row); }

    bool sameKeys(const QList<Row>& next) const
    {
        if (next.size() != m_rows.size())
            return false;
        for (int i = 0; i < next.size(); ++i) {
            if (!(keyOf(m_rows[i]) == keyOf(next[i])))
                return false;
        }
        return true;
    }

    static QHash<Key, int> positions(const QList<Row>& rows)
    {
        QHash<Key, int> at;
        at.reserve(rows.size());
        for (int i = 0; i < rows.size(); ++i)
            at.insert(keyOf(rows[i]), i);
        return at;
    }

    // Bottom-up, one signal per contiguous run, so earlier rows keep their
    // indexes while later runs go.
    void removeMissing(const QList<Row>& next)
    {
        const QHash<Key, int> wanted = positions(next);
        int end = int(m_rows.size()) - 1;
        while (end >= 0) {
            if (wanted.contains(keyOf(m_rows[end]))) {
                --end;
                continue;
            }
            int start = end;
            while (start > 0 && !wanted.contains(keyOf(m_rows[start - 1])))
                --start;
            beginRemoveRows({}, start, end);
            m_rows.remove(start, end - start + 1);
            endRemoveRows();
            end = start - 1;
        }
    }

    // Every remaining row is in `next`; when their relative order differs,
    // sort them into it and move the persistent indexes along.
    void reorderSurvivors(const QList<Row>& next)
    {
        const QHash<Key, int> target = positions(next);
        bool ordered = true;
        for (int i = 1; i < m_rows.size() && ordered; ++i)
            ordered = target.value(keyOf(m_rows[i - 1])) < target.value(keyOf(m_rows[i]));
        if (ordered)
            return;
        Q_EMIT layoutAboutToBeChanged();
        QList<std::pair<int, int>> order; // (target position, old row)
        order.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            order.append({target.value(keyOf(m_rows[i])), i});
        std::sort(order.begin(), order.end());
        QList<Row> sorted;
        sorted.reserve(m_rows.size());
        QList<int> newRowOf(m_rows.size());
        for (int i = 0; i < order.size(); ++i) {
            sorted.append(std::move(m_rows[order[i].second]));
            newRowOf[order[i].second] = i;
        }
        m_rows = std::move(sorted);
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& index : before)
            after.append(index.row() < newRowOf.size() ? this->index(newRowOf[index.row()], 0)
                                                       : QModelIndex());
        changePersistentIndexList(before, after);
        Q_EMIT layoutChanged();
    }

    // Top-down, one signal per contiguous run of new rows.
    void insertNew(const QList<Row>& next)
    {
        if (m_rows.size() == next.size())
            return;
        QHash<Key, int> present = positions(m_rows);
        int i = 0;
        while (i < next.size()) {
            if (present.contains(keyOf(next[i]))) {
                ++i;
                continue;
            }
            int end = i;
            while (end + 1 < next.size() && !present.contains(keyOf(next[end + 1])))
                ++end;
            beginInsertRows({}, i, end);
            if (i == m_rows.size()) {
                m_rows.reserve(next.size());
                for (int k = i; k <= end; ++k)
                    m_rows.append(next[k]);
            } else {
                for (int k = i; k <= end; ++k)
                    m_rows.insert(k, next[k]);
            }
            endInsertRows();
            i = end + 1;
        }
    }

    // Rows now line up with `next` one to one.
    void updateChanged(QList<Row>& next)
    {
        int i = 0;
        while (i < next.size()) {
            if (m_rows[i] == next[i]) {
                ++i;
                continue;
            }
            int end = i;
            while (end < next.size() && !(m_rows[end] == next[end])) {
                m_rows[end] = std::move(next[end]);
                ++end;
            }
            Q_EMIT dataChanged(index(i, 0), index(end - 1, 0));
            i = end;
        }
    }

    QList<Row> m_rows;
};

} // namespace quorvanth
