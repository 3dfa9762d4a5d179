// The pixels of the default window icon: the 16-pixel image of icons/icon.ico, taken out of the
// file when the program is built (the source is generated, so the two cannot drift apart).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ulm {

inline constexpr std::uint32_t window_icon_side = 16;
inline constexpr std::size_t window_icon_bytes =
    std::size_t{window_icon_side} * window_icon_side * 4;

// 8-bit RGBA, rows top down, each row left to right.
extern const std::array<std::uint8_t, window_icon_bytes> default_window_icon_rgba;

}  // namespace ulm
