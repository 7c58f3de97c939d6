#include "features/browser/models/image_pan_zoom.h"

#include <algorithm>
#include <cmath>

namespace quorvanth {

namespace {

// The offsets along one axis that keep a content of `extent` (the view's
// length scaled) overlapping the view: a larger content covers the view, a
// smaller one stays inside it.
double clampOffset(double offset, double viewLength, double extent)
{
    const double low = std::min(0.0, viewLength - extent);
    const double high = std::max(0.0, viewLength - extent);
    return std::clamp(offset, low, high);
}

} // namespace

ImagePanZoom::ImagePanZoom(Layout layout) : m_layout(layout) {}

double ImagePanZoom::minScale() const
{
    return m_layout == Layout::dialog ? 0.1 : 1.0;
}

double ImagePanZoom::maxScale() const
{
    return m_layout == Layout::dialog ? 10.0 : 8.0;
}

QTransform ImagePanZoom::transform() const
{
    return QTransform(m_scale, 0, 0, m_scale, m_translation.x(), m_translation.y());
}

QString ImagePanZoom::percentText() const
{
    // The tolerance keeps 0.29 from showing as 28 % through rounding noise.
    return QString::number(qint64(std::floor(m_scale * 100 + 1e-9))) + QLatin1Char('%');
}

void ImagePanZoom::setViewSize(QSizeF size)
{
    m_view = size;
    clampTranslation();
}

double ImagePanZoom::clampScale(double scale) const
{
    if (!std::isfinite(scale))
        return m_scale;
    return std::clamp(scale, minScale(), maxScale());
}

void ImagePanZoom::zoomIn()
{
    zoomAboutCentre(kStep);
}

void ImagePanZoom::zoomOut()
{
    zoomAboutCentre(1 / kStep);
}

void ImagePanZoom::zoomAboutCentre(double factor)
{
    // Buttons and keys have no pointer position: what is in the middle of
    // the view stays there, panning included.
    if (m_view.isEmpty()) {
        setScale(clampScale(m_scale * factor));
        return;
    }
    zoomAt(QPointF(m_view.width() / 2, m_view.height() / 2), factor);
}

void ImagePanZoom::setScale(double scale)
{
    m_scale = clampScale(scale);
    m_translation = QPointF();
}

void ImagePanZoom::reset()
{
    m_scale = 1.0;
    m_translation = QPointF();
}

void ImagePanZoom::carryOver(const ImagePanZoom& other)
{
    m_scale = clampScale(other.m_scale);
    m_translation = other.m_translation;
    clampTranslation();
}

void ImagePanZoom::zoomAt(QPointF viewPoint, double factor)
{
    const double next = clampScale(m_scale * factor);
    if (next == m_scale)
        return;
    // The content point under viewPoint, before and after, is the same.
    const QPointF content = (viewPoint - m_translation) / m_scale;
    m_scale = next;
    m_translation = viewPoint - content * m_scale;
    clampTranslation();
}

void ImagePanZoom::panBy(QPointF delta)
{
    m_translation += delta;
    clampTranslation();
}

void ImagePanZoom::doubleTap(QPointF viewPoint)
{
    if (m_scale > 1.01) {
        reset();
        return;
    }
    m_scale = clampScale(2.5);
    m_translation = viewPoint * (1 - m_scale);
    clampTranslation();
}

void ImagePanZoom::clampTranslation()
{
    if (m_view.isEmpty())
        return;
    m_translation = QPointF(clampOffset(m_translation.x(), m_view.width(), m_view.width() * m_scale),
                            clampOffset(m_translation.y(), m_view.height(), m_view.height() * m_scale));
}

QRectF ImagePanZoom::fittedRect(QSizeF imageSize, QSizeF viewSize)
{
    if (imageSize.isEmpty() || viewSize.isEmpty())
        return {};
    const double factor =
        std::min({1.0, viewSize.width() / imageSize.width(), viewSize.height() / imageSize.height()});
    const QSizeF size = imageSize * factor;
    return QRectF(QPointF((viewSize.width() - size.width()) / 2, (viewSize.height() - size.height()) / 2),
                  size);
}

} // namespace quorvanth
