#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QWidget;

namespace quorvanth {

enum class WindowSizeClass
{
    compact,
    medium,
    expanded
};

// A hinge or fold of a foldable display, in logical pixels of the window.
struct HingeInfo
{
    QRectF bounds;
    double width() const { return bounds.width(); }
};

// One feature of the display as the platform reports it.
struct DisplayFeature
{
    enum class Type
    {
        unknown,
        fold,
        hinge,
        cutout
    };
    Type type = Type::unknown;
    QRectF bounds;
};

// Which layout a view is drawn in, from the width of its top-level window.
class AdaptiveContext
{
public:
    // Compact below 600 logical pixels, medium below 840, expanded from 840.
    static WindowSizeClass sizeClass(double windowWidth);
    static WindowSizeClass sizeClass(const QWidget& widget);
    static bool isCompact(const QWidget& widget);
    static bool isExpanded(const QWidget& widget);

    // The first hinge or fold that splits the window into a left and a right
    // part: at least 3/4 of the window's height tall, narrower than 3/10 of its
    // width, and strictly inside it horizontally.
    static std::optional<HingeInfo> verticalHinge(const std::vector<DisplayFeature>& features,
                                                  QSizeF windowSize);
    // Desktop screens report no display features, so this is always nothing.
    static std::optional<HingeInfo> verticalHinge(const QWidget& widget);
};

} // namespace quorvanth
