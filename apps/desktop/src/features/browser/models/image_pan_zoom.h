#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

namespace quorvanth {

// Zoom and pan of the image preview as plain numbers: a uniform scale and a
// translation applied to the view's content (the image fitted into the
// view). The scale stays within the layout's limits; a drag or a zoom around
// a point never moves the content wholly out of the view.
class ImagePanZoom
{
public:
    enum class Layout
    {
        dialog,
        fullScreen
    };

    // One button or key press zooms by this factor.
    static constexpr double kStep = 1.25;

    explicit ImagePanZoom(Layout layout = Layout::dialog);

    double minScale() const;
    double maxScale() const;

    double scale() const { return m_scale; }
    QPointF translation() const { return m_translation; }
    // Content coordinates to view coordinates.
    QTransform transform() const;
    // "156%": the whole part of scale × 100.
    QString percentText() const;

    // The view's size; the pan limits follow it.
    void setViewSize(QSizeF size);
    QSizeF viewSize() const { return m_view; }

    // Buttons and keys: one step about the view's centre, which stays in
    // place (about the top-left corner while the view's size is unknown).
    void zoomIn();
    void zoomOut();
    // A pure scaling about the view's top-left corner, any panning dropped.
    void setScale(double scale);
    // Back to 100 % without panning.
    void reset();
    // The zoom and pan of `other` (the other layout's, on a switch), within
    // this layout's limits; the pan limits apply once the view has a size.
    void carryOver(const ImagePanZoom& other);

    // Scroll and pinch: scales by `factor` keeping the content point under
    // `viewPoint` where it is (as far as the limits allow).
    void zoomAt(QPointF viewPoint, double factor);
    // Drag.
    void panBy(QPointF delta);
    // Full-screen double tap: back to 100 % when zoomed in, otherwise 2.5
    // times around the tapped point.
    void doubleTap(QPointF viewPoint);

    // Where an image of `imageSize` stands in a view of `viewSize` before the
    // transform: centred, at its natural size, scaled down to fit when larger.
    static QRectF fittedRect(QSizeF imageSize, QSizeF viewSize);

private:
    double clampScale(double scale) const;
    void clampTranslation();
    void zoomAboutCentre(double factor);

    Layout m_layout;
    double m_scale = 1.0;
    QPointF m_translation;
    QSizeF m_view;
};

} // namespace quorvanth
