#pragma once

#include "features/browser/models/image_pan_zoom.h"

#include <QHash>
#include <QImage>
#include <QWidget>

class QTouchEvent;

namespace quorvanth {

// Shows an image fitted into its area under the pan/zoom transform: drag to
// pan, scroll or pinch (a touchpad's or two fingers on a touch screen) to
// zoom around the pointer or the fingers' centre, and (full-screen layout)
// double-click or double-tap to zoom in or back.
class ImagePanZoomView : public QWidget
{
    Q_OBJECT
public:
    ImagePanZoomView(QImage image, ImagePanZoom::Layout layout, QWidget* parent = nullptr);

    const ImagePanZoom& panZoom() const { return m_panZoom; }
    const QImage& image() const { return m_image; }
    void setImage(QImage image);

    // Each redraws and reports the change.
    void zoomIn();
    void zoomOut();
    void reset();
    void zoomAt(QPointF viewPoint, double factor);
    void panBy(QPointF delta);
    void doubleTap(QPointF viewPoint);
    // See ImagePanZoom::carryOver.
    void carryOver(const ImagePanZoom& other);

    QSize sizeHint() const override;

Q_SIGNALS:
    void transformChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void changed();
    void touch(QTouchEvent* event);

    QImage m_image;
    ImagePanZoom::Layout m_layout;
    ImagePanZoom m_panZoom;
    QPointF m_dragFrom;
    bool m_dragging = false;
    // The fingers on a touch screen as last seen, by point id.
    QHash<int, QPointF> m_fingers;
    // A finger that came down and lifted without moving: a tap, and when
    // and where (for a double tap).
    bool m_fingerMoved = false;
    quint64 m_lastTapAt = 0;
    QPointF m_lastTapPoint;
};

} // namespace quorvanth
