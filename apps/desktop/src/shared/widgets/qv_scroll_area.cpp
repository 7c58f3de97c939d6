#include "shared/widgets/qv_scroll_area.h"

#include <QScrollArea>

namespace quorvanth {

QScrollArea* qvScrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // setWidget turns the content's fill on; the owner paints the background.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace quorvanth
