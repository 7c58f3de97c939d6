// The sidebar's folder tree: which rows it draws, how far in, with which
// toggle, which one is highlighted, and where taps go.

#include "features/browser/widgets/qv_folder_tree.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Builds one folder from its path, taking the name from the last section, so "/a/b" is named "b".
// The expanded flag comes before loading here, but the struct takes them the other way round.
FolderTreeItem node(const char* path, QList<FolderTreeItem> children = {}, bool expanded = false,
                    bool loading = false)
{
    const QString p = QString::fromUtf8(path);
    return FolderTreeItem{p.section('/', -1), p, std::move(children), loading, expanded};
}

} // namespace

TEST(QVFolderTree, RowsIndentAndToggleSlots)
{
    using S = QVFolderTreeSlot;
    // Covers nesting down to depth 3 and each kind of toggle. "/closed/hidden" sits under a folder
    // that is not expanded, so it must not produce a row.
    const QList<FolderTreeItem> items{
        node("/a", {node("/a/b", {node("/a/b/c", {node("/a/b/c/d")}, true)}, true)}, true),
        node("/empty", {}, true),
        node("/closed", {node("/closed/hidden")}, false),
        node("/loading", {}, true, true),
    };
    struct Row
    {
        const char* path;
        int depth;
        S slot;
    };
    // Rows come parent first, each followed by its open subtree. A folder without children still
    // shows a closed toggle until it is expanded; expanded and empty, it has a blank slot, unless
    // it is loading.
    const Row expected[] = {
        {"/a", 0, S::open},          {"/a/b", 1, S::open},    {"/a/b/c", 2, S::open},
        {"/a/b/c/d", 3, S::closed},  {"/empty", 0, S::blank}, {"/closed", 0, S::closed},
        {"/loading", 0, S::loading},
    };
    QVFolderTree tree;
    tree.resize(220, 400);
    tree.setItems(items);
    // Has to stop the test on a mismatch, since the loop uses the row index to read the expected
    // array.
    ASSERT_EQ(tree.rows().size(), int(std::size(expected)));
    for (int i = 0; i < tree.rows().size(); ++i) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(tree.rows()[i].path, QString::fromUtf8(expected[i].path));
        EXPECT_EQ(tree.rows()[i].depth, expected[i].depth);
        EXPECT_EQ(tree.rows()[i].slot, expected[i].slot);
        // Each level adds 16 pixels to a base of 8, so depth 3 starts at 8 + 48 = 56.
        EXPECT_EQ(tree.slotRect(i).left(), 8 + 16 * expected[i].depth);
    }
    EXPECT_EQ(tree.slotRect(3).left(), 56) << "depth 3 starts 56 pixels in";
    // The tree fits its height to its rows, replacing the 400 given to resize above.
    EXPECT_EQ(tree.height(), 7 * QVFolderTree::kRowHeight);
}

TEST(QVFolderTree, OnlyTheExactPathIsHighlighted)
{
    const QList<FolderTreeItem> items{node("/srv", {node("/srv/app")}, true), node("/srv2")};
    // The paths are compared as whole strings: "/srv" does not light up "/srv2" or "/srv/app", a
    // trailing slash matches nothing, and neither does the mere prefix "/sr".
    for (const auto& [current, selected] : {std::pair{"/srv/app", "/srv/app"}, std::pair{"/srv/app/", ""},
                                            std::pair{"/srv", "/srv"}, std::pair{"/sr", ""}}) {
        SCOPED_TRACE(current);
        QStringList highlighted;
        for (const QVFolderTreeRow& row : qvFolderTreeRows(items, QString::fromUtf8(current))) {
            if (row.isSelected)
                highlighted << row.path;
        }
        EXPECT_EQ(highlighted.join(','), QString::fromUtf8(selected));
    }
    // No current path at all leaves every row plain.
    for (const QVFolderTreeRow& row : qvFolderTreeRows(items, std::nullopt))
        EXPECT_FALSE(row.isSelected);
}

TEST(QVFolderTree, TapsOnTheToggleExpandAndElsewhereNavigate)
{
    QVFolderTree tree;
    tree.resize(220, 200);
    // One row for each toggle that reacts differently: closed, blank and loading.
    tree.setItems({node("/closed"), node("/empty", {}, true), node("/loading", {}, true, true)});
    tree.show();
    QStringList calls;
    tree.setOnFolderTap([&](const QString& p) { calls << "tap " + p; });
    tree.setOnFolderExpand([&](const QString& p) { calls << "expand " + p; });
    for (int row = 0; row < 3; ++row) {
        QTest::mouseClick(&tree, Qt::LeftButton, {}, tree.slotRect(row).center());
        // Forty pixels right of the row's centre is well away from the toggle, which sits near the
        // left edge at depth 0.
        QTest::mouseClick(&tree, Qt::LeftButton, {}, tree.rowRect(row).center() + QPoint(40, 0));
    }
    // The blank slot of an open, empty folder is part of its row; a spinner
    // still expands.
    EXPECT_EQ(calls, (QStringList{"expand /closed", "tap /closed", "tap /empty", "tap /empty",
                                  "expand /loading", "tap /loading"}));
}

TEST(QVFolderTree, HiddenOrEmptyTakesNoSpace)
{
    QVFolderTree tree;
    tree.setItems({node("/a"), node("/b")});
    EXPECT_EQ(tree.sizeHint().height(), 2 * QVFolderTree::kRowHeight);
    // Hiding also empties the row list, so nothing is left to draw or hit, and the size hint drops
    // to zero.
    tree.setTreeHidden(true);
    EXPECT_EQ(tree.sizeHint().height(), 0);
    EXPECT_TRUE(tree.rows().isEmpty());
    EXPECT_TRUE(tree.isHidden());
    // Shown again first, so that the zero height below comes from the empty item list and not from
    // hiding.
    tree.setTreeHidden(false);
    tree.setItems({});
    EXPECT_EQ(tree.sizeHint().height(), 0);
}
