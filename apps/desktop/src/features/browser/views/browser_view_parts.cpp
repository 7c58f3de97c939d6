/*
 * Supplies the browser views with the primary text colour as a plain function and with a
 * margin-free horizontal row that keeps its children in list order.
 */
#include "features/browser/views/browser_view_parts.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

QColor primaryText(const QVColorsExtension& c)
{
    return c.textPrimaryColor();
}

QWidget* row(QWidget* parent, int spacing, QList<QWidget*> children)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Adding a child to the layout makes the row its parent, so callers may pass widgets created
    // without one.
    for (QWidget* child : children)
        layout->addWidget(child);
    return widget;
}

} // namespace quorvanth
