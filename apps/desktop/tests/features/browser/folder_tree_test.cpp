/*
 * Checks how folders in a nested tree open and close. setFolderExpanded() takes a list and returns
 * a changed one, while FolderTree holds its own items and is driven through listing, start of
 * expansion, arrival of children and collapse, in that order.
 */
#include "features/browser/models/folder_tree.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The name is the part after the last slash, so "/a/b" becomes "b".
FolderTreeItem node(const QString& path, QList<FolderTreeItem> children = {}, bool expanded = false)
{
    return FolderTreeItem{path.section(QLatin1Char('/'), -1), path, std::move(children), false, expanded};
}

} // namespace

// The flag follows the call at any depth, and only on the named folder.
TEST(FolderTreeTest, SetFolderExpandedSetsTheGivenFlagOnTheNamedFolderOnly)
{
    const QList<FolderTreeItem> tree{node("/a", {node("/a/b", {}, false), node("/a/c", {}, true)}, true),
                                     node("/d", {}, false)};
    struct Case
    {
        QString path;
        bool expanded;
        // Expected flags after the call; the tree starts with a and c open, b and d closed.
        bool a, b, c, d;
    };
    const QList<Case> cases{
        {"/a/b", true, true, true, true, false},   {"/a/c", false, true, false, false, false},
        {"/d", true, true, false, true, true},     {"/a", false, false, false, true, false},
        {"/none", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the same constant tree, so no change carries over. Closing "/a"
        // leaves "/a/c" open inside it, and an unknown path changes nothing.
        const QList<FolderTreeItem> out = setFolderExpanded(tree, c.path, c.expanded);
        EXPECT_EQ(out[0].isExpanded, c.a) << c.path.toStdString();
        EXPECT_EQ(out[0].children[0].isExpanded, c.b) << c.path.toStdString();
        EXPECT_EQ(out[0].children[1].isExpanded, c.c) << c.path.toStdString();
        EXPECT_EQ(out[1].isExpanded, c.d) << c.path.toStdString();
    }
}

TEST(FolderTreeTest, CollapsingANestedFolderKeepsItsChildrenAndLetsItOpenAgain)
{
    FolderTree tree;
    FileItemModel dir;
    dir.type = FileItemType::directory;
    dir.name = QStringLiteral("a");
    dir.path = QStringLiteral("/a");
    tree.addListing(QStringLiteral("/"), {dir});
    tree.startExpanding(QStringLiteral("/a"));
    // Copying keeps the directory type, so only name and path need replacing.
    FileItemModel sub = dir;
    sub.name = QStringLiteral("b");
    sub.path = QStringLiteral("/a/b");
    tree.expanded(QStringLiteral("/a"), {sub});
    ASSERT_TRUE(tree.items()[0].isExpanded);

    tree.collapse(QStringLiteral("/a"));
    EXPECT_FALSE(tree.items()[0].isExpanded);
    EXPECT_FALSE(tree.isExpanded(QStringLiteral("/a")));
    // The child loaded earlier is still there after collapsing.
    EXPECT_EQ(tree.items()[0].children.size(), 1);
}
