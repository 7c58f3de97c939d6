/*
 * Flattens a folder tree into a list of visible rows and paints them at a fixed height. Changes to
 * the items, the current path or the hidden flag go through rebuild, which derives the rows, the
 * spinner state and the widget's height; painting and hit testing then read only that flat list. A
 * click opens or selects nothing by itself: it passes the folder's path to a callback, and the
 * result shows once setItems or setCurrentPath delivers the new state.
 */
#include "features/browser/widgets/qv_folder_tree.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace quorvanth {

namespace {

constexpr int kIconSize = 16;
constexpr int kGap = 4;
constexpr int kRightInset = 8;

// QList's own comparison cannot see through the recursive node type.
bool sameNodes(const QList<FolderTreeItem>& a, const QList<FolderTreeItem>& b)
{
    // The same shared nodes, as every state change without a new tree hands
    // over: no walk through a large tree.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // setItems skips its rebuild when this finds no difference, so a field that appendRows
        // starts to read must join this test, or its changes would not reach the screen.
        if (a[i].name != b[i].name || a[i].path != b[i].path || a[i].isLoading != b[i].isLoading ||
            a[i].isExpanded != b[i].isExpanded || !sameNodes(a[i].children, b[i].children))
            return false;
    }
    return true;
}

// Walks depth first, each parent ahead of its children, and leaves out what lies under a closed
// folder. An open A holding B, followed by C, gives A at depth 0, B at 1 and C at 0.
void appendRows(QList<QVFolderTreeRow>& rows, const QList<FolderTreeItem>& items, int depth,
                const std::optional<QString>& currentPath)
{
    for (const FolderTreeItem& item : items) {
        QVFolderTreeRow row;
        row.name = item.name;
        row.path = item.path;
        row.depth = depth;
        row.isOpen = item.isExpanded;
        // Without a current path no row is selected, not even one whose own path is empty.
        row.isSelected = currentPath && item.path == *currentPath;
        // A closed folder may still have children to load, so it keeps its
        // toggle; an open one without children has nothing to toggle.
        if (item.isLoading)
            row.slot = QVFolderTreeSlot::loading;
        else if (!item.children.isEmpty() || !item.isExpanded)
            row.slot = item.isExpanded ? QVFolderTreeSlot::open : QVFolderTreeSlot::closed;
        else
            row.slot = QVFolderTreeSlot::blank;
        rows << row;
        if (item.isExpanded && !item.children.isEmpty())
            appendRows(rows, item.children, depth + 1, currentPath);
    }
}

} // namespace

QList<QVFolderTreeRow> qvFolderTreeRows(const QList<FolderTreeItem>& items,
                                        const std::optional<QString>& currentPath)
{
    QList<QVFolderTreeRow> rows;
    appendRows(rows, items, 0, currentPath);
    return rows;
}

QVFolderTree::QVFolderTree(QWidget* parent) : QWidget(parent), m_spin(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("folderTree"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_spin->setStartValue(0);
    m_spin->setEndValue(360);
    m_spin->setDuration(1000);
    // A loop count of -1 repeats until stopped, here one full turn per second.
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spinAngle = v.toInt();
        update();
    });
    rebuild();
}

void QVFolderTree::setItems(const QList<FolderTreeItem>& items)
{
    // Returning early for an equal tree spares the rebuild and the layout pass it would cause.
    if (sameNodes(items, m_items))
        return;
    m_items = items;
    rebuild();
}

void QVFolderTree::setCurrentPath(const std::optional<QString>& currentPath)
{
    if (currentPath == m_currentPath)
        return;
    m_currentPath = currentPath;
    rebuild();
}

void QVFolderTree::setOnFolderTap(PathCallback onFolderTap)
{
    m_onFolderTap = std::move(onFolderTap);
}

void QVFolderTree::setOnFolderExpand(PathCallback onFolderExpand)
{
    m_onFolderExpand = std::move(onFolderExpand);
}

void QVFolderTree::setTreeHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    rebuild();
}

// The rows come first, because the hover check, the spinner, the height and the visibility are all
// derived from them. A hidden tree keeps its items and path, so showing it again needs no new
// data.
void QVFolderTree::rebuild()
{
    m_rows = m_hidden ? QList<QVFolderTreeRow>() : qvFolderTreeRows(m_items, m_currentPath);
    // The hover is kept as a row number, which may lie past the end of a shorter list.
    if (m_hoveredRow >= m_rows.size())
        m_hoveredRow = -1;
    const bool spinning = std::any_of(m_rows.cbegin(), m_rows.cend(), [](const QVFolderTreeRow& r) {
        return r.slot == QVFolderTreeSlot::loading;
    });
    // The animation repaints the widget on every tick, so it runs only while some row is loading.
    if (spinning && m_spin->state() != QAbstractAnimation::Running)
        m_spin->start();
    else if (!spinning)
        m_spin->stop();
    setFixedHeight(int(m_rows.size()) * kRowHeight);
    // With nothing to draw the tree takes no space at all.
    setVisible(!m_rows.isEmpty());
    updateGeometry();
    update();
}

QRect QVFolderTree::rowRect(int row) const
{
    return QRect(0, row * kRowHeight, width(), kRowHeight);
}

QRect QVFolderTree::slotRect(int row) const
{
    // value() returns a default row for a number out of range, where operator[] would not be
    // allowed.
    const int x = indentFor(m_rows.value(row).depth);
    return QRect(x, row * kRowHeight + (kRowHeight - kSlotSize) / 2, kSlotSize, kSlotSize);
}

QSize QVFolderTree::sizeHint() const
{
    return QSize(160, int(m_rows.size()) * kRowHeight);
}

QSize QVFolderTree::minimumSizeHint() const
{
    // The zero width lets a layout squeeze the tree as far as it likes; paintEvent elides the
    // names to fit.
    return QSize(0, int(m_rows.size()) * kRowHeight);
}

int QVFolderTree::rowAt(const QPoint& pos) const
{
    // Negative heights need their own test: integer division rounds towards zero, so y = -1 would
    // otherwise land in row 0.
    if (pos.y() < 0 || pos.x() < 0 || pos.x() >= width())
        return -1;
    const int row = pos.y() / kRowHeight;
    return row < m_rows.size() ? row : -1;
}

void QVFolderTree::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QVColorsExtension colors = QVColorsExtension::of(this);
    const QVTextStyle style = QVTypography::bodySmall();
    p.setFont(style.font());
    for (int i = 0; i < m_rows.size(); ++i) {
        const QVFolderTreeRow& row = m_rows[i];
        // One pixel off the top and bottom leaves a two-pixel gap between the backgrounds of
        // neighbouring rows.
        const QRect rect = rowRect(i).adjusted(4, 1, -4, -1);
        // Selection wins over hover, so a selected row looks the same with the pointer on it.
        if (row.isSelected || i == m_hoveredRow) {
            QPainterPath path;
            path.addRoundedRect(rect, 6, 6);
            p.fillPath(path, row.isSelected ? QVColors::withOpacity(colors.accentColor(), 0.1)
                                            : QVColors::withOpacity(colors.surfaceOverlayColor(), 0.5));
        }
        const QColor iconColor = row.isSelected ? colors.accentColor() : colors.textSecondaryColor();
        const QColor textColor = row.isSelected ? colors.textPrimaryColor() : colors.textSecondaryColor();
        const QRect slot = slotRect(i);
        switch (row.slot) {
        case QVFolderTreeSlot::loading: {
            p.save();
            p.setPen(QPen(iconColor, 1.5, Qt::SolidLine, Qt::RoundCap));
            const QRectF arc = QRectF(slot).adjusted(3, 3, -3, -3);
            // drawArc counts in sixteenths of a degree and runs counter-clockwise. The negated
            // start angle makes the spinner turn clockwise, and 270 * 16 draws three quarters of a
            // circle.
            p.drawArc(arc, -m_spinAngle * 16, 270 * 16);
            p.restore();
            break;
        }
        case QVFolderTreeSlot::open:
            QVIcons::paint(p, slot, QVIconId::expandMore, kSlotSize, iconColor);
            break;
        case QVFolderTreeSlot::closed:
            QVIcons::paint(p, slot, QVIconId::chevronRight, kSlotSize, iconColor);
            break;
        case QVFolderTreeSlot::blank:
            break;
        }
        // A blank slot still takes its width, so folder icons at one depth line up whether or not
        // they have a toggle.
        const QRect icon(slot.right() + 1 + kGap, slot.top(), kIconSize, kIconSize);
        QVIcons::paint(p, icon, row.isOpen ? QVIconId::folderOpen : QVIconId::folder, kIconSize, iconColor);
        // With an icon from x = 40 to 55 the text starts at 56 + 8 = 64; in a widget 240 wide it
        // gets 240 - 55 - 1 - 8 - 8 = 168 pixels. Deep indents can push this below zero, which the
        // qMax below absorbs for eliding.
        const QRect text(icon.right() + 1 + kGap * 2, rowRect(i).top(),
                         width() - icon.right() - 1 - kGap * 2 - kRightInset, kRowHeight);
        p.setPen(textColor);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(row.name, Qt::ElideRight, qMax(0, text.width())));
    }
}

void QVFolderTree::mouseMoveEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    // Mouse tracking sends a move for every small step, so the repaint waits until the row
    // changes.
    if (row != m_hoveredRow) {
        m_hoveredRow = row;
        setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void QVFolderTree::leaveEvent(QEvent* event)
{
    m_hoveredRow = -1;
    update();
    QWidget::leaveEvent(event);
}

void QVFolderTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    if (row < 0)
        return;
    const QString path = m_rows[row].path;
    // The blank slot of an open, empty folder is part of the row.
    const bool onToggle =
        m_rows[row].slot != QVFolderTreeSlot::blank && slotRect(row).adjusted(-2, -6, 2, 6).contains(pos);
    // The callback may replace the tree; it gets its own copy of the path.
    if (onToggle) {
        // A click on the toggle never falls through to the tap callback, even when no expand
        // callback is set.
        if (m_onFolderExpand)
            m_onFolderExpand(path);
    } else if (m_onFolderTap) {
        m_onFolderTap(path);
    }
    event->accept();
}

} // namespace quorvanth
