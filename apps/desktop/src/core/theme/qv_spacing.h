#pragma once

namespace quorvanth {

// Corner radii of the kit, equal on all four corners.
class QVSpacing
{
public:
    static constexpr int borderRadiusXs = 4;
    static constexpr int borderRadiusSm = 6;
    static constexpr int borderRadiusMd = 8;
    static constexpr int borderRadiusLg = 12;
    static constexpr int borderRadiusXl = 16;
    // A pill: painters clamp it to half the shorter side.
    static constexpr int borderRadiusFull = 9999;

    // The radius a painter can really use on a box of the given size.
    static constexpr double effectiveRadius(double radius, double width, double height)
    {
        const double half = (width < height ? width : height) / 2;
        return radius < half ? radius : half;
    }
};

} // namespace quorvanth
