#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>

namespace quorvanth {

// The entries of the listing, in the order given. The delegate reads entries
// by row straight from here, so painting converts nothing to QVariant.
class QVFileListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // One reset, no per-entry work.
    void setFiles(QList<QVFileItemData> files);
    const QList<QVFileItemData>& files() const { return m_files; }
    const QVFileItemData& at(int row) const { return m_files.at(row); }

    void setSelectedNames(QSet<QString> names) { m_selected = std::move(names); }
    const QSet<QString>& selectedNames() const { return m_selected; }
    bool isSelected(int row) const { return m_selected.contains(m_files.at(row).name); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<QVFileItemData> m_files;
    QSet<QString> m_selected;
};

} // namespace quorvanth
