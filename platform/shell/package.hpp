// The package's description of itself.
#pragma once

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

}  // namespace ulm
