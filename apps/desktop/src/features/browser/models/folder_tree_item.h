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

// One saved server in the browser's sidebar, with its folder tree while it
// is the browsed and connected one.
struct BrowserServerItem
{
    QString id;
    QString name;
    QString protocol;
    bool isConnected = false;
    bool isFavorite = false;
    QList<FolderTreeItem> folderTree;

    bool operator==(const BrowserServerItem&) const = default;
};

} // namespace quorvanth
