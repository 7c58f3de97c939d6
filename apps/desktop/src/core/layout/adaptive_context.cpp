/*
 * Sorts a window's width into size classes and looks for a fold that splits the window in two. The
 * overloads taking a widget measure its top-level window, not the widget itself, so views in the
 * same window get the same class.
 */
#include "core/layout/adaptive_context.h"

#include <QWidget>

namespace quorvanth {

WindowSizeClass AdaptiveContext::sizeClass(double windowWidth)
{
    if (windowWidth < 600)
        return WindowSizeClass::compact;
    if (windowWidth < 840)
        return WindowSizeClass::medium;
    return WindowSizeClass::expanded;
}

WindowSizeClass AdaptiveContext::sizeClass(const QWidget& widget)
{
    return sizeClass(widget.window()->width());
}

bool AdaptiveContext::isCompact(const QWidget& widget)
{
    return sizeClass(widget) == WindowSizeClass::compact;
}

bool AdaptiveContext::isExpanded(const QWidget& widget)
{
    return sizeClass(widget) == WindowSizeClass::expanded;
}

std::optional<HingeInfo> AdaptiveContext::verticalHinge(const std::vector<DisplayFeature>& features,
                                                        QSizeF windowSize)
{
    for (const DisplayFeature& feature : features) {
        if (feature.type != DisplayFeature::Type::hinge && feature.type != DisplayFeature::Type::fold)
            continue;
        const QRectF& r = feature.bounds;
        // In an 800 by 1000 window, a fold at x 390 that is 20 wide and 1000 tall passes. The same
        // fold at x 0 fails, as nothing would lie to its left.
        if (r.height() >= 0.75 * windowSize.height() && r.width() < 0.3 * windowSize.width() &&
            r.left() > 0 && r.right() < windowSize.width())
            return HingeInfo{r};
    }
    return std::nullopt;
}

std::optional<HingeInfo> AdaptiveContext::verticalHinge(const QWidget& widget)
{
    return verticalHinge({}, widget.window()->size());
}

} // namespace quorvanth
