#pragma once

#include <chrono>

namespace quorvanth {

// How a page enters (and, reversed, leaves) the router view.
enum class PageTransition
{
    none,  // shown at once
    fade,  // the new page's opacity goes from 0 to 1
    slide, // the new page comes in from one full width to the right
};

inline constexpr std::chrono::milliseconds defaultTransitionDuration{300};

} // namespace quorvanth
