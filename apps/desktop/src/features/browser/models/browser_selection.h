#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// The names selected in the desktop listing, in the order they were picked.
// Only listed names stay selected; a selected entry renamed from here stays
// selected under its new name once a listing shows the rename.
class BrowserSelection
{
public:
    const QStringList& names() const { return m_names; }
    bool isEmpty() const { return m_names.isEmpty(); }
    // Selects `name`, or unselects it when it was.
    void toggle(const QString& name);
    void clear() { m_names.clear(); }
    // A rename asked for: followed when `from` is selected.
    void renaming(const QString& from, const QString& to);
    // Keeps the names `files` lists, following the renames they show.
    void keepListed(const QList<QVFileItemData>& files);
    // The one selected entry of `files`, or none with no, several or an
    // unlisted name.
    std::optional<QVFileItemData> single(const QList<QVFileItemData>& files) const;

private:
    QStringList m_names;
    // Selected names being renamed: old name to new name, until a listing
    // shows the outcome.
    QHash<QString, QString> m_pendingRenames;
};

} // namespace quorvanth
