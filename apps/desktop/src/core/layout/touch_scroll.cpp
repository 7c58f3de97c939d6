#include "core/layout/touch_scroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>

namespace quorvanth {

namespace {

// Once a finger drags the content, the press it began with belongs to the
// scroll. The content moves with the finger, so its lift would land on the
// control it pressed and click it: that control gets a release far outside
// itself instead (as Qt's own mouse flicks do), and the finger's remaining
// mouse events stop here until it lifts. The viewport's own press (an item
// view's rows) is the view's to settle.
class DragCancelsPress : public QObject
{
public:
    explicit DragCancelsPress(QWidget* viewport) : QObject(viewport), m_viewport(viewport)
    {
        qApp->installEventFilter(this);
        connect(QScroller::scroller(viewport), &QScroller::stateChanged, this,
                [this](QScroller::State state) {
                    if (state == QScroller::Dragging)
                        cancelPress();
                });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
            type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
            return false;
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_viewport || !m_viewport->isAncestorOf(widget))
            return false;
        if (type == QEvent::MouseButtonPress) {
            m_pressed = widget;
            m_cancelled = false;
            return false;
        }
        if (!m_cancelled)
            return false;
        if (type == QEvent::MouseButtonRelease)
            m_cancelled = false;
        return true;
    }

private:
    void cancelPress()
    {
        QPointer<QWidget> pressed = std::exchange(m_pressed, nullptr);
        if (!pressed)
            return;
        const QPointF far(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
        QMouseEvent release(QEvent::MouseButtonRelease, far, far, far, Qt::LeftButton, Qt::NoButton,
                            QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(pressed, &release);
        m_cancelled = true;
    }

    QWidget* m_viewport;
    QPointer<QWidget> m_pressed;
    bool m_cancelled = false;
};

} // namespace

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
    new DragCancelsPress(viewport);
}

} // namespace quorvanth
