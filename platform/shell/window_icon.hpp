// A window icon as the shell hands it to the toolkit.
#pragma once

#include <cstdint>
#include <span>

namespace ulm {

// 8-bit RGBA pixels, rows top down, each row left to right; constant data, referenced.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

}  // namespace ulm
