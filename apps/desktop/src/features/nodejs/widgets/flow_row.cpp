/*
 * Lays items out left to right at their size hints and breaks lines when wrapping is on. One
 * routine walks the items both to measure the height for a width and to set their geometry, so the
 * two agree on where lines break. The layout owns its items and deletes those left when it goes.
 */
#include "features/nodejs/widgets/flow_row.h"

#include <QWidget>

namespace quorvanth {

FlowRow::FlowRow(int spacing, QWidget* parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowRow::setWrapping(bool wrapping)
{
    if (wrapping == m_wrapping)
        return;
    m_wrapping = wrapping;
    invalidate();
}

void FlowRow::addItem(QLayoutItem* item)
{
    m_items << item;
}

QLayoutItem* FlowRow::takeAt(int index)
{
    // The null return is also what ends the loops that empty the layout with takeAt(0).
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowRow::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowRow::sizeHint() const
{
    // One line: the width that needs no wrapping.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    return {width, height};
}

QSize FlowRow::minimumSize() const
{
    if (!m_wrapping)
        return {0, sizeHint().height()};
    // The widest item, so each line holds at least one.
    QSize size;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size;
}

void FlowRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, true, &m_lines);
}

int FlowRow::place(const QRect& rect, bool apply, int* lines) const
{
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    int count = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last pixel inside, hence the + 1: an item 100 wide fits a width of 100.
        // After a first item of 60 and a gap of 12, another of 60 would end at 132 and wraps. An
        // item wider than the whole line stays where it is when it comes first, so no empty line
        // appears above it.
        if (m_wrapping && lineHeight > 0 && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (lineHeight == 0)
            ++count;
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    if (lines)
        *lines = count;
    return y + lineHeight - rect.y();
}

} // namespace quorvanth
