#pragma once

#include "features/browser/models/file_item_model.h"
#include "features/browser/models/folder_tree_item.h"

#include <QList>
#include <QSet>
#include <QString>

namespace quorvanth {

// Folder-tree operations; each answers a new list.
QList<FolderTreeItem> updateTreeNode(const QList<FolderTreeItem>& nodes, const QString& path,
                                     const QList<FolderTreeItem>& children);
QList<FolderTreeItem> setFolderLoading(const QList<FolderTreeItem>& nodes, const QString& path, bool loading);
QList<FolderTreeItem> setFolderExpanded(const QList<FolderTreeItem>& nodes, const QString& path,
                                        bool expanded);

// The sidebar's tree of one server's folders: grown by every listing, with
// the folders the user opened. Plain data; the controller lists for it.
class FolderTree
{
public:
    const QList<FolderTreeItem>& items() const { return m_items; }
    const QSet<QString>& expandedFolders() const { return m_expanded; }
    bool isExpanded(const QString& path) const { return m_expanded.contains(path); }

    // A listing of `path` arrived: its folders become the node's children
    // (the top level for "/", a tree not yet grown, or the folder the tree
    // grew from); folders opened below them stay.
    void addListing(const QString& path, const QList<FileItemModel>& entries);
    void collapse(const QString& path);
    // Marks `path` as opening until expanded() or expandFailed().
    void startExpanding(const QString& path);
    void expanded(const QString& path, const QList<FileItemModel>& entries);
    // Keeps its expanded mark but leaves the set, so the next request lists
    // it again.
    void expandFailed(const QString& path);
    void clear()
    {
        m_items.clear();
        m_rootPath.clear();
    }

private:
    QList<FolderTreeItem> m_items;
    // The folder whose listing made the top level.
    QString m_rootPath;
    QSet<QString> m_expanded;
};

} // namespace quorvanth
