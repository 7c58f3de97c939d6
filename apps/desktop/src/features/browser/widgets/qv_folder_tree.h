#pragma once

#include "features/browser/models/folder_tree_item.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace quorvanth {

// What a tree row shows in front of its folder icon.
enum class QVFolderTreeSlot
{
    closed,  // arrow right: children not shown (maybe not loaded yet)
    open,    // arrow down
    loading, // a small spinner
    blank,   // open with no children: nothing to toggle
};

// One drawn row of the tree, in display order.
struct QVFolderTreeRow
{
    QString name;
    QString path;
    int depth = 0;
    QVFolderTreeSlot slot = QVFolderTreeSlot::closed;
    bool isOpen = false;
    bool isSelected = false;

    bool operator==(const QVFolderTreeRow&) const = default;
};

// The rows the tree draws for `items`: each node, then its children while it
// is open and has some. Only the node whose path equals `currentPath`
// exactly is selected.
QList<QVFolderTreeRow> qvFolderTreeRows(const QList<FolderTreeItem>& items,
                                        const std::optional<QString>& currentPath);

// The remote folder tree of the browsed server, drawn below its sidebar
// entry. It keeps no tree of its own: the browser hands it the nodes and it
// reports taps (a tap on the toggle expands or collapses, anywhere else on
// the row opens the folder). The tree is small, so rows are painted.
class QVFolderTree : public QWidget
{
    Q_OBJECT
public:
    using PathCallback = std::function<void(const QString& path)>;

    static constexpr int kRowHeight = 28;
    static constexpr int kSlotSize = 16;
    // Where a row's content starts: 8, then 16 per level.
    static int indentFor(int depth) { return 8 + 16 * depth; }

    explicit QVFolderTree(QWidget* parent = nullptr);

    void setItems(const QList<FolderTreeItem>& items);
    void setCurrentPath(const std::optional<QString>& currentPath);
    void setOnFolderTap(PathCallback onFolderTap);
    void setOnFolderExpand(PathCallback onFolderExpand);
    // Draws nothing and takes no space (the sidebar is collapsed).
    void setTreeHidden(bool hidden);

    const QList<QVFolderTreeRow>& rows() const { return m_rows; }
    int rootCount() const { return int(m_items.size()); }
    // The toggle slot of a row, and the whole row, in widget coordinates.
    QRect slotRect(int row) const;
    QRect rowRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    int rowAt(const QPoint& pos) const;

    QList<FolderTreeItem> m_items;
    std::optional<QString> m_currentPath;
    PathCallback m_onFolderTap;
    PathCallback m_onFolderExpand;
    bool m_hidden = false;
    QList<QVFolderTreeRow> m_rows;
    int m_hoveredRow = -1;
    int m_spinAngle = 0;
    QVariantAnimation* m_spin;
};

} // namespace quorvanth
