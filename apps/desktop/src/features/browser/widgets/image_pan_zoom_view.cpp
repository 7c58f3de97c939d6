#include "features/browser/widgets/image_pan_zoom_view.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace quorvanth {

ImagePanZoomView::ImagePanZoomView(QImage image, ImagePanZoom::Layout layout, QWidget* parent)
    : QWidget(parent), m_image(std::move(image)), m_layout(layout), m_panZoom(layout)
{
    setObjectName(QStringLiteral("imagePanZoomView"));
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setCursor(Qt::OpenHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ImagePanZoomView::sizeHint() const
{
    return m_image.isNull() ? QSize(300, 300) : m_image.size() / m_image.devicePixelRatio();
}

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

void ImagePanZoomView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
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
    QWidget::mouseDoubleClickEvent(event);
}

void ImagePanZoomView::wheelEvent(QWheelEvent* event)
{
    // One notch (120) zooms by about 19 %; trackpads send smaller steps.
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoomAt(event->position(), std::pow(2.0, steps / 480.0));
    event->accept();
}

bool ImagePanZoomView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomAt(mapFromGlobal(gesture->globalPosition()), 1.0 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace quorvanth
