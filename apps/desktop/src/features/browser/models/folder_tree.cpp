/*
 * Grows a tree of folders out of listings that each cover one level. nodesOf makes sorted nodes
 * from entries, markedOpen corrects their open marks if m_expanded has changed since, and
 * keepGrown and updateTreeNode put them in place without losing levels loaded earlier. An
 * expansion begins with startExpanding and ends in expanded or expandFailed, both of which clear
 * the loading mark. The tree functions return new lists instead of changing their input, and trees
 * replaced by a listing or by clear go to releaseOnWorker.
 */
#include "features/browser/models/folder_tree.h"

#include "core/utils/release_on_worker.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorvanth {

namespace {

// The new nodes of a folder, each keeping what its earlier node had grown
// below it (a listing holds one level only). Only grown nodes are looked up,
// so a large folder listed again costs one pass.
QList<FolderTreeItem> keepGrown(QList<FolderTreeItem> nodes, const QList<FolderTreeItem>& before)
{
    QHash<QString, const FolderTreeItem*> earlier;
    for (const FolderTreeItem& node : before) {
        // A loading node counts even without children; otherwise refreshing its parent would drop
        // the loading mark while its own listing is still awaited.
        if (!node.children.isEmpty() || node.isLoading)
            earlier.insert(node.path, &node);
    }
    if (earlier.isEmpty())
        return nodes;
    for (FolderTreeItem& node : nodes) {
        if (const FolderTreeItem* old = earlier.value(node.path)) {
            // isExpanded is not carried over, since the new nodes already have their marks from
            // the set of expanded paths.
            node.children = old->children;
            node.isLoading = old->isLoading;
        }
    }
    return nodes;
}

} // namespace

QList<FolderTreeItem> FolderTree::nodesOf(const QList<FileItemModel>& entries, const QSet<QString>& expanded)
{
    QList<FolderTreeItem> nodes;
    std::vector<QString> lower;
    for (const FileItemModel& entry : entries) {
        // A name that cannot form a path has no place in the tree.
        if (entry.type != FileItemType::directory || entry.path.isEmpty())
            continue;
        nodes << FolderTreeItem{entry.name, entry.path, {}, false, expanded.contains(entry.path)};
        lower.push_back(entry.name.toLower());
    }
    // Each name is lower-cased once, not at every comparison.
    std::vector<int> order(size_t(nodes.size()));
    std::iota(order.begin(), order.end(), 0);
    // Stable, so "Docs" and "docs" keep their listing order. Sorting indices leaves nodes and
    // lower aligned until the end.
    std::stable_sort(order.begin(), order.end(),
                     [&lower](int a, int b) { return lower[size_t(a)] < lower[size_t(b)]; });
    QList<FolderTreeItem> sorted;
    sorted.reserve(nodes.size());
    // Each index occurs once, so no node is read again after being moved from.
    for (const int index : order)
        sorted << std::move(nodes[index]);
    return sorted;
}

QList<FolderTreeItem> FolderTree::markedOpen(QList<FolderTreeItem> nodes,
                                             const QSet<QString>& expandedThen) const
{
    // Nodes may have been built with an older copy of the set. If "/srv/a" was collapsed since,
    // its mark is reset here; with equal sets the pass is saved.
    if (expandedThen == m_expanded)
        return nodes;
    for (FolderTreeItem& node : nodes)
        node.isExpanded = m_expanded.contains(node.path);
    return nodes;
}

// Descends only through ancestors of the path: "/srv/a/b" leads through "/srv" and "/srv/a". The
// slash added for the comparison keeps "/srv" from passing as a parent of "/srv2/x", and a node
// already ending in a slash is compared without a second one. If no node has the path, the tree
// comes back with the same content and the children are dropped.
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
            // The folder opens as soon as loading starts, before it has children to show.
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
    addListing(path, nodesOf(entries, m_expanded), m_expanded);
}

void FolderTree::addListing(const QString& path, QList<FolderTreeItem> nodes,
                            const QSet<QString>& expandedThen)
{
    nodes = markedOpen(std::move(nodes), expandedThen);
    // The top level is the folder the tree grew from ("/" always is one):
    // listing it again (after a new folder, say) refreshes the top level.
    if (path == QLatin1String("/") || m_items.isEmpty() || path == m_rootPath) {
        // keepGrown finishes its new list before the exchange replaces m_items, so the pointers it
        // holds into the old nodes stay valid while it runs.
        releaseOnWorker(std::exchange(m_items, keepGrown(std::move(nodes), m_items)));
        m_rootPath = path;
    } else {
        releaseOnWorker(std::exchange(m_items, updateTreeNode(m_items, path, nodes)));
    }
}

void FolderTree::clear()
{
    // m_expanded is left alone, so folders listed again later are still marked open.
    releaseOnWorker(std::exchange(m_items, {}));
    m_rootPath.clear();
}

void FolderTree::collapse(const QString& path)
{
    // Without this, the next listing of the parent would mark the folder open again. Its children
    // stay in the tree.
    m_expanded.remove(path);
    m_items = setFolderExpanded(m_items, path, false);
}

void FolderTree::startExpanding(const QString& path)
{
    // Recorded before the listing arrives, so a refresh of the parent in the meantime keeps the
    // folder marked open.
    m_expanded.insert(path);
    m_items = setFolderLoading(m_items, path, true);
}

void FolderTree::expanded(const QString& path, const QList<FileItemModel>& entries)
{
    expanded(path, nodesOf(entries, m_expanded), m_expanded);
}

void FolderTree::expanded(const QString& path, QList<FolderTreeItem> nodes, const QSet<QString>& expandedThen)
{
    releaseOnWorker(
        std::exchange(m_items, updateTreeNode(m_items, path, markedOpen(std::move(nodes), expandedThen))));
}

void FolderTree::expandFailed(const QString& path)
{
    m_items = setFolderLoading(m_items, path, false);
    m_expanded.remove(path);
}

} // namespace quorvanth
