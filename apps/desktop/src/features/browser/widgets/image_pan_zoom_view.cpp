/*
 * Turns mouse drags, wheel steps, touch points and touchpad pinches into pans and zooms of one
 * `m_panZoom`, then paints the image through its transform. The public zoom and pan methods, and
 * the pinch path in `touch()`, end in `changed()`, which repaints and emits `transformChanged()`
 * so that an owner can update its labels. `event()` takes touch and native zoom gestures first and
 * leaves the rest to QWidget, which calls the mouse and wheel handlers.
 */
#include "features/browser/widgets/image_pan_zoom_view.h"

#include <QGuiApplication>
#include <QLineF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace quorvanth {

ImagePanZoomView::ImagePanZoomView(QImage image, ImagePanZoom::Layout layout, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_layout(layout), m_panZoom(layout)
{
    setObjectName(QStringLiteral("imagePanZoomView"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Fingers arrive as touch points (a pinch needs two at once).
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// In device-independent pixels: a 600 × 400 image with a pixel ratio of 2 asks for 300 × 200.
QSize ImagePanZoomView::sizeHint() const
{
    return m_image.isNull() ? QSize(300, 300) : m_image.size() / m_image.devicePixelRatio();
}

// Swaps the pixels only: zoom and pan stay as they are and `transformChanged()` is not emitted.
// Layouts are told to ask for the size hint again, as it follows the image.
void ImagePanZoomView::setImage(QImage image)
{
    m_image = std::move(image);
    updateGeometry();
    update();
}

void ImagePanZoomView::changed()
{
    update();
    Q_EMIT transformChanged();
}

void ImagePanZoomView::zoomIn()
{
    m_panZoom.zoomIn();
    changed();
}

void ImagePanZoomView::zoomOut()
{
    m_panZoom.zoomOut();
    changed();
}

void ImagePanZoomView::reset()
{
    m_panZoom.reset();
    changed();
}

void ImagePanZoomView::zoomAt(QPointF viewPoint, double factor)
{
    m_panZoom.zoomAt(viewPoint, factor);
    changed();
}

void ImagePanZoomView::panBy(QPointF delta)
{
    m_panZoom.panBy(delta);
    changed();
}

void ImagePanZoomView::doubleTap(QPointF viewPoint)
{
    m_panZoom.doubleTap(viewPoint);
    changed();
}

void ImagePanZoomView::carryOver(const ImagePanZoom& other)
{
    m_panZoom.carryOver(other);
    changed();
}

void ImagePanZoomView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip is set before the transform, so it stays on the widget's own area; set afterwards
    // it would be scaled and moved with the image.
    p.setClipRect(rect());
    p.setTransform(m_panZoom.transform());
    p.drawImage(ImagePanZoom::fittedRect(m_image.size(), size()), m_image);
}

void ImagePanZoomView::resizeEvent(QResizeEvent* event)
{
    m_panZoom.setViewSize(size());
    QWidget::resizeEvent(event);
}

void ImagePanZoomView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_dragFrom = event->position();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ImagePanZoomView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->position() - m_dragFrom;
    // Measured from the last event, not from the press: x going 10, 14, 20 pans by 4 and then by
    // 6.
    m_dragFrom = event->position();
    panBy(delta);
    event->accept();
}

void ImagePanZoomView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        setCursor(Qt::OpenHandCursor);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ImagePanZoomView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_layout == ImagePanZoom::Layout::fullScreen && event->button() == Qt::LeftButton) {
        doubleTap(event->position());
        event->accept();
        return;
    }
    // QWidget's default handling passes a double click on as a press, so in the dialog layout the
    // second click can still start a drag.
    QWidget::mouseDoubleClickEvent(event);
}

void ImagePanZoomView::wheelEvent(QWheelEvent* event)
{
    // One notch (120) zooms by about 19 %; trackpads send smaller steps.
    const int steps = event->angleDelta().y();
    // A purely horizontal scroll has no vertical step and is left to the parent.
    if (steps == 0) {
        event->ignore();
        return;
    }
    // An exponent makes steps multiply: 120 / 480 gives 2^0.25, about 1.19, so four notches double
    // the scale and the same four back undo it, limits aside.
    zoomAt(event->position(), std::pow(2.0, steps / 480.0));
    event->accept();
}

// One finger pans as a mouse drag does; two pinch, zooming about their
// centre while the centre's movement pans; a quick second tap zooms as a
// double click does. A third finger is ignored.
void ImagePanZoomView::touch(QTouchEvent* event)
{
    QHash<int, QPointF> now;
    for (const QEventPoint& point : event->points()) {
        if (point.state() != QEventPoint::Released)
            now.insert(point.id(), point.position());
    }
    if (event->type() == QEvent::TouchBegin)
        m_fingerMoved = false;
    const QList<int> ids = now.keys();
    // Movement is measured only between two events with the same fingers down; when one joins or
    // leaves, positions are just recorded, so the image does not jump.
    const bool sameFingers =
        now.size() == m_fingers.size() &&
        std::all_of(ids.begin(), ids.end(), [this](int id) { return m_fingers.contains(id); });
    if (sameFingers && now.size() == 1) {
        const QPointF delta = now.begin().value() - m_fingers.begin().value();
        // With a drag distance of 10, a move by (6, 3) counts 9 and is still a tap, while (6, 5)
        // counts 11 and pans by the whole way.
        if (m_fingerMoved || delta.manhattanLength() > QGuiApplication::styleHints()->startDragDistance()) {
            m_fingerMoved = true;
            panBy(delta);
        } else {
            // Still within a tap: keep measuring from where it came down.
            now = m_fingers;
        }
    } else if (sameFingers && now.size() >= 2) {
        const int a = std::min(ids.at(0), ids.at(1));
        const int b = std::max(ids.at(0), ids.at(1));
        // Fingers at x 100 and 200 moving to 90 and 230 widen the span from 100 to 140: zoom by
        // 1.4 about 150, then pan by 10 as the centre reaches 160.
        const QPointF centreWas = (m_fingers.value(a) + m_fingers.value(b)) / 2;
        const QPointF centre = (now.value(a) + now.value(b)) / 2;
        const double spanWas = QLineF(m_fingers.value(a), m_fingers.value(b)).length();
        const double span = QLineF(now.value(a), now.value(b)).length();
        m_fingerMoved = true;
        // Fingers on the same spot give no usable ratio. The model is called directly here so that
        // zoom and pan are reported as one change.
        if (spanWas > 0 && span > 0)
            m_panZoom.zoomAt(centreWas, span / spanWas);
        m_panZoom.panBy(centre - centreWas);
        changed();
    } else if (now.size() >= 2) {
        m_fingerMoved = true;
    }
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        const bool tap = !m_fingerMoved && event->type() == QEvent::TouchEnd && event->points().size() == 1;
        if (tap && m_layout == ImagePanZoom::Layout::fullScreen) {
            const QPointF at = event->points().first().position();
            const quint64 interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            // Zero means no first tap is waiting. With an interval of 400 ms, taps at 1000 and
            // 1300 make a pair if they are also close together.
            const bool second = m_lastTapAt != 0 && event->timestamp() - m_lastTapAt <= interval &&
                                (at - m_lastTapPoint).manhattanLength() <=
                                    2 * QGuiApplication::styleHints()->startDragDistance();
            if (second) {
                // Forgets the pair, so a quick third tap counts as a first one again.
                m_lastTapAt = 0;
                doubleTap(at);
            } else {
                m_lastTapAt = event->timestamp();
                m_lastTapPoint = at;
            }
        }
        now.clear();
    }
    m_fingers = now;
    event->accept();
}

bool ImagePanZoomView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        touch(static_cast<QTouchEvent*>(event));
        // Handled touches stop here; left unaccepted, Qt would also make mouse events of them and
        // a finger would pan through the drag code.
        return true;
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change relative to the current scale: 0.05 becomes a factor
            // of 1.05.
            zoomAt(mapFromGlobal(gesture->globalPosition()), 1.0 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace quorvanth
