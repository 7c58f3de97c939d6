/*
 * Draws a soft box shadow by rasterising the rounded box into an alpha mask, blurring and tinting
 * it, and painting the result at an offset. The blur is the costly part, so finished images sit in
 * a static cache shared by all callers, and a hit goes straight to the final draw. The mask is
 * larger than the box by a margin, which the final draw subtracts again.
 */
#include "shared/widgets/qv_box_shadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace quorvanth {

namespace {

// One pass of a box blur over the alpha channel, along rows or columns.
void boxBlurPass(QImage& image, int radius, bool horizontal)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<int> alpha(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb* {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(line)) + i
                              : reinterpret_cast<QRgb*>(image.scanLine(i)) + line;
        };
        // The line is copied first because its pixels are overwritten in place while the window
        // still needs their old values.
        for (int i = 0; i < length; ++i)
            alpha[std::size_t(i)] = qAlpha(*pixel(i));
        // Alpha beyond the ends counts as 0. With radius 1 and alpha 0, 255, 255 the first sum is
        // 255 and gives 85; sliding on adds the third value, so the second pixel becomes 510 / 3 =
        // 170.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? alpha[std::size_t(i)] : 0;
        const int window = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            *pixel(i) = qRgba(0, 0, 0, sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum -= (out >= 0) ? alpha[std::size_t(out)] : 0;
            sum += (in < length) ? alpha[std::size_t(in)] : 0;
        }
    }
}

// The blurred mask of a box.
QImage shadowMask(QSizeF size, qreal radius, qreal blur, qreal ratio)
{
    const int margin = int(std::ceil(blur * 2));
    QImage image(QSize(int(std::ceil((size.width() + 2 * margin) * ratio)),
                       int(std::ceil((size.height() + 2 * margin) * ratio))),
                 QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(margin, margin), size), radius, radius);
        p.fillPath(path, Qt::black);
    }
    // A blur radius b is a Gaussian of sigma 0.577 b + 0.5; three box passes
    // of radius sigma come close to it.
    const int r = std::max(1, int(std::lround((blur * 0.57735 + 0.5) * ratio)));
    // Blur 8 at ratio 2 gives r = 10, so three passes spread the shape by 30 pixels, within the
    // margin of 16 logical units or 32 pixels.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(image, r, true);
        boxBlurPass(image, r, false);
    }
    return image;
}

// The mask tinted in `color` (its alpha kept, the colour taken), cached by
// size, radius, blur and colour: animated views repaint it every frame.
QImage tintedShadow(QSizeF size, qreal radius, qreal blur, const QColor& color, qreal ratio)
{
    static QCache<QString, QImage> cache(32);
    const QString key = QStringLiteral("%1x%2/%3/%4/%5/%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(ratio)
                            .arg(quint64(color.rgba64()), 0, 16);
    if (const QImage* hit = cache.object(key))
        return *hit;
    const QImage mask = shadowMask(size, radius, blur, ratio);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, mask);
        // SourceIn multiplies the colour by the alpha already drawn, so the blurred shape stays
        // and the colour's own alpha scales it.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // Set only after the painting above, which works pixel for pixel; from here on the image is
    // drawn at its logical size.
    tinted.setDevicePixelRatio(ratio);
    // The cache owns this object and deletes it on eviction, while callers hold an implicitly
    // shared copy that outlives it. Each entry costs 1, so at most 32 images stay.
    cache.insert(key, new QImage(tinted));
    return tinted;
}

} // namespace

void qvPaintBoxShadow(QPainter& painter, const QRectF& box, qreal radius, const QColor& color, QPointF offset,
                      qreal blur)
{
    const qreal ratio = 2.0;
    const QImage tinted = tintedShadow(box.size(), radius, blur, color, ratio);
    // Must equal the margin in shadowMask, or the shadow shifts. A box at (10, 10) with offset (0,
    // 2) and blur 8 puts the image at (-6, -4) and the shape inside it at (10, 12).
    const int margin = int(std::ceil(blur * 2));
    painter.drawImage(box.topLeft() + offset - QPointF(margin, margin), tinted);
}

} // namespace quorvanth
