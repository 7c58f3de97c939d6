// Engine-wide settings the app pushes in.
#pragma once

#include <chrono>
#include <cstdint>

namespace pelarim::settings {

inline constexpr uint32_t kDefaultConnectionTimeoutSeconds = 30;
inline constexpr uint32_t kMaxConnectionTimeoutSeconds = 600;

// 0 restores the default; values above the maximum are capped.
void setConnectionTimeout(uint32_t seconds);
std::chrono::seconds connectionTimeout();

}  // namespace pelarim::settings
