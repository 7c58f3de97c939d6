#pragma once

#include <QList>
#include <QString>

namespace quorvanth {

// One node of the remote folder tree. Replaced, never changed in place.
struct FolderTreeItem
{
    QString name;
    QString path;
    QList<FolderTreeItem> children;
    bool isLoading = false;
    bool isExpanded = false;

    bool operator==(const FolderTreeItem&) const = default;
};

} // namespace quorvanth
