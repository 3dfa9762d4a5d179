// The package's description of itself and the default window icon.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/semver/semver.hpp"

namespace ulm {

struct PackageIdentity {
    std::string name;              // an owned copy of the product name
    semver::Version version;       // "1.0.0" parsed
    std::string_view authors;      // constant text, present and empty
    std::string_view description;  // constant text, present and empty
    std::string_view packageName;  // constant text "ulmareth-events"
};

// 8-bit RGBA pixels, rows top down, each row left to right; constant data, referenced.
struct WindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

}  // namespace ulm
