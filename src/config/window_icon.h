#pragma once

// The icon every window gets when it sets none of its own: the application
// mark at 32 x 32, straight-alpha RGBA rows from the top.

#include <cstddef>
#include <cstdint>
#include <span>

namespace yarvo::config {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

std::span<const std::uint8_t, kWindowIconBytes> default_window_icon_rgba();

}  // namespace yarvo::config
