#include "features/browser/models/folder_tree.h"

#include <QHash>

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

// The new nodes of a folder, each keeping what its earlier node had grown
// below it (a listing holds one level only).
QList<FolderTreeItem> keepGrown(QList<FolderTreeItem> nodes, const QList<FolderTreeItem>& before)
{
    if (before.isEmpty())
        return nodes;
    QHash<QString, const FolderTreeItem*> earlier;
    for (const FolderTreeItem& node : before)
        earlier.insert(node.path, &node);
    for (FolderTreeItem& node : nodes) {
        if (const FolderTreeItem* old = earlier.value(node.path)) {
            node.children = old->children;
            node.isLoading = old->isLoading;
        }
    }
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
            copy.children = keepGrown(children, node.children);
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
    QList<FolderTreeItem> nodes = folderNodes(entries, m_expanded);
    // The top level is the folder the tree grew from ("/" always is one):
    // listing it again (after a new folder, say) refreshes the top level.
    if (path == QLatin1String("/") || m_items.isEmpty() || path == m_rootPath) {
        m_items = keepGrown(std::move(nodes), m_items);
        m_rootPath = path;
    } else {
        m_items = updateTreeNode(m_items, path, nodes);
    }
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
