/*
 * Holds the listing's entries and replaces them as a whole, so attached views see a model reset
 * instead of single row changes.
 */
#include "features/browser/widgets/qv_file_list_model.h"

namespace quorvanth {

void QVFileListModel::setFiles(QList<QVFileItemData> files)
{
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
}

int QVFileListModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, so a valid parent counts none.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant QVFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_files.at(index.row()).name;
    return {};
}

} // namespace quorvanth
