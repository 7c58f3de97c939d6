#include "shared/widgets/qv_scroll_area.h"

#include "core/layout/touch_scroll.h"

#include <QScrollArea>

namespace quorvanth {

QScrollArea* qvScrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    // Tab goes to the controls inside; an invisible stop on the area itself
    // would leave the user with no focus ring to follow.
    area->setFocusPolicy(Qt::NoFocus);
    enableTouchScroll(area);
    area->setWidget(content);
    // setWidget turns the content's fill on; the owner paints the background.
    content->setAutoFillBackground(false);
    return area;
}

} // namespace quorvanth
