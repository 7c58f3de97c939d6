#include "features/browser/models/folder_tree.h"

#include <algorithm>

namespace quorvanth {

namespace {

QList<FolderTreeItem> folderNodes(const QList<FileItemModel>& entries, const QSet<QString>& expanded)
{
    QList<FolderTreeItem> nodes;
    for (const FileItemModel& entry : entries) {
        // A name that cannot form a path has no place in the tree.
        if (entry.type != FileItemType::directory || entry.path.isEmpty())
            continue;
        nodes << FolderTreeItem{entry.name, entry.path, {}, false, expanded.contains(entry.path)};
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const FolderTreeItem& a, const FolderTreeItem& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return nodes;
}

} // namespace

QList<FolderTreeItem> updateTreeNode(const QList<FolderTreeItem>& nodes, const QString& path,
                                     const QList<FolderTreeItem>& children)
{
    QList<FolderTreeItem> result;
    result.reserve(nodes.size());
    for (const FolderTreeItem& node : nodes) {
        FolderTreeItem copy = node;
        if (node.path == path) {
            copy.children = children;
            copy.isExpanded = true;
            copy.isLoading = false;
        } else if (path.startsWith(node.path + QLatin1Char('/')) ||
                   (node.path.endsWith(QLatin1Char('/')) && path.startsWith(node.path))) {
            copy.children = updateTreeNode(node.children, path, children);
        }
        result << copy;
    }
    return result;
}

QList<FolderTreeItem> setFolderLoading(const QList<FolderTreeItem>& nodes, const QString& path, bool loading)
{
    QList<FolderTreeItem> result;
    for (FolderTreeItem node : nodes) {
        if (node.path == path) {
            node.isLoading = loading;
            if (loading)
                node.isExpanded = true;
        } else if (!node.children.isEmpty()) {
            node.children = setFolderLoading(node.children, path, loading);
        }
        result << node;
    }
    return result;
}

QList<FolderTreeItem> setFolderExpanded(const QList<FolderTreeItem>& nodes, const QString& path,
                                        bool expanded)
{
    QList<FolderTreeItem> result;
    for (FolderTreeItem node : nodes) {
        if (node.path == path)
            node.isExpanded = expanded;
        if (!node.children.isEmpty())
            node.children = setFolderExpanded(node.children, path, expanded);
        result << node;
    }
    return result;
}

void FolderTree::addListing(const QString& path, const QList<FileItemModel>& entries)
{
    const QList<FolderTreeItem> nodes = folderNodes(entries, m_expanded);
    if (path == QLatin1String("/") || m_items.isEmpty())
        m_items = nodes;
    else
        m_items = updateTreeNode(m_items, path, nodes);
}

void FolderTree::collapse(const QString& path)
{
    m_expanded.remove(path);
    m_items = setFolderExpanded(m_items, path, false);
}

void FolderTree::startExpanding(const QString& path)
{
    m_expanded.insert(path);
    m_items = setFolderLoading(m_items, path, true);
}

void FolderTree::expanded(const QString& path, const QList<FileItemModel>& entries)
{
    m_items = updateTreeNode(m_items, path, folderNodes(entries, m_expanded));
}

void FolderTree::expandFailed(const QString& path)
{
    m_items = setFolderLoading(m_items, path, false);
    m_expanded.remove(path);
}

} // namespace quorvanth
