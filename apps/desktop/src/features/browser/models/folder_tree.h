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

    // The nodes of a listing's folders, by name, each marked open when it is
    // in `expanded`. Large folders make them on a worker (any thread).
    static QList<FolderTreeItem> nodesOf(const QList<FileItemModel>& entries, const QSet<QString>& expanded);

    // A listing of `path` arrived: its folders become the node's children
    // (the top level for "/", a tree not yet grown, or the folder the tree
    // grew from); folders opened below them stay.
    void addListing(const QString& path, const QList<FileItemModel>& entries);
    // The same with the nodes already made (nodesOf) from `expandedThen`,
    // the open folders when they were made.
    void addListing(const QString& path, QList<FolderTreeItem> nodes, const QSet<QString>& expandedThen);
    void collapse(const QString& path);
    // Marks `path` as opening until expanded() or expandFailed().
    void startExpanding(const QString& path);
    void expanded(const QString& path, const QList<FileItemModel>& entries);
    void expanded(const QString& path, QList<FolderTreeItem> nodes, const QSet<QString>& expandedThen);
    // Keeps its expanded mark but leaves the set, so the next request lists
    // it again.
    void expandFailed(const QString& path);
    // Forgets the nodes; a large tree is freed on a worker.
    void clear();

private:
    // Marks the nodes open as the set is now, when it changed since they
    // were made.
    QList<FolderTreeItem> markedOpen(QList<FolderTreeItem> nodes, const QSet<QString>& expandedThen) const;

    QList<FolderTreeItem> m_items;
    // The folder whose listing made the top level.
    QString m_rootPath;
    QSet<QString> m_expanded;
};

} // namespace quorvanth
