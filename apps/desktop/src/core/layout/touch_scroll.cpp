#include "core/layout/touch_scroll.h"

#include <QAbstractScrollArea>
#include <QScroller>
#include <QScrollerProperties>

namespace quorvanth {

void enableTouchScroll(QAbstractScrollArea* area)
{
    QWidget* viewport = area->viewport();
    QScroller::grabGesture(viewport, QScroller::TouchGesture);
    QScroller* scroller = QScroller::scroller(viewport);
    QScrollerProperties properties = scroller->scrollerProperties();
    // Rows answer the press themselves (tap, long press); a delayed press
    // would add a quarter second to every tap.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    // Past either end the content follows the finger at half its pace and
    // springs back (a pull at the top reads how far).
    properties.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, kTouchOvershootResistance);
    scroller->setScrollerProperties(properties);
}

} // namespace quorvanth
